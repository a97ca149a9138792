# cmake -DROOT=<source tree> -DQT_HEADERS=<Qt include root> -P CheckLayering.cmake
#
# Fails (and names each file and line) when an include points the wrong way.
# Every source folder has a rank, lowest first:
#   1 platform/
#   2 irc/
#   3 chat/models/, dcc/ (but dcc/window/)
#   4 chat/ (the controls)
#   5 settings/
#   6 uisupport/
#   7 conversations/, dcc/window/, settings_windows/, update/
#   8 connection_window/
#   9 app/
# A file may include a header of its own folder or of a lower rank; a header
# of a higher rank, or of another folder of the same rank, is a fault. A
# folder of library code with no rank is a fault too, so a new folder is
# placed before it is filled. On top of the ranks:
#   - irc/, chat/models/ and dcc/ (but dcc/window/) include no Qt header that
#     is not Core or Network (so no Widgets, Gui, Multimedia...);
#   - settings/ includes no Qt Widgets header;
#   - inside platform/, a piece of the core library (platform_core_names in
#     platform/CMakeLists.txt) includes no Qt header that is not Core or
#     Network and no header of a piece of the interface library.
# Only direct includes are read; what a permitted header pulls in is the link
# lists' business (a lower library does not link the upper ones).

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT OR NOT QT_HEADERS)
    message(FATAL_ERROR "CheckLayering needs -DROOT and -DQT_HEADERS")
endif()

# The Qt headers the protocol layers may use: those of Core and Network.
file(GLOB core_headers RELATIVE "${QT_HEADERS}/QtCore" "${QT_HEADERS}/QtCore/Q*")
file(GLOB network_headers RELATIVE "${QT_HEADERS}/QtNetwork" "${QT_HEADERS}/QtNetwork/Q*")
set(allowed_qt ${core_headers} ${network_headers} QtCore QtNetwork)
if(NOT "QObject" IN_LIST allowed_qt)
    message(FATAL_ERROR "CheckLayering: no Qt Core headers under ${QT_HEADERS}")
endif()
file(GLOB widgets_headers RELATIVE "${QT_HEADERS}/QtWidgets" "${QT_HEADERS}/QtWidgets/Q*")
list(APPEND widgets_headers QtWidgets)

# folder | rank. A subfolder listed here is a layer of its own; any other
# subfolder belongs to the folder above it.
set(ranks
    "platform|1"
    "irc|2"
    "chat/models|3"
    "dcc|3"
    "chat|4"
    "settings|5"
    "uisupport|6"
    "conversations|7"
    "dcc/window|7"
    "settings_windows|7"
    "update|7"
    "connection_window|8"
    "app|9")
# Top-level folders that hold no library code.
set(not_code bench cmake docs fuzz resources scripts tests)

# The platform's core pieces, read from the list that builds the library. A
# piece is a file's name up to its first _ (window_events.cpp is of window).
set(platform_core "")
if(EXISTS "${ROOT}/platform/CMakeLists.txt")
    file(READ "${ROOT}/platform/CMakeLists.txt" platform_build)
    if(NOT platform_build MATCHES "set\\(platform_core_names([^)]*)\\)")
        message(FATAL_ERROR "CheckLayering: platform/CMakeLists.txt sets no platform_core_names")
    endif()
    string(REGEX REPLACE "[ \t\r\n]+" ";" platform_core "${CMAKE_MATCH_1}")
    list(REMOVE_ITEM platform_core "")
endif()
function(platform_piece path out)
    get_filename_component(base "${path}" NAME_WE)
    string(REGEX REPLACE "_.*$" "" piece "${base}")
    set(${out} "${piece}" PARENT_SCOPE)
endfunction()

set(layer_names "")
foreach(row ${ranks})
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 name)
    list(GET fields 1 rank)
    list(APPEND layer_names "${name}")
    set(rank_of_${name} ${rank})
endforeach()

# The layer of a path (a file or an included header): its deepest listed
# folder, or the empty text when none is listed.
function(layer_of path out)
    set(found "")
    foreach(name ${layer_names})
        string(LENGTH "${name}" n)
        string(LENGTH "${found}" f)
        if(path MATCHES "^${name}/" AND n GREATER f)
            set(found "${name}")
        endif()
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Every top-level folder but those of no library code, hidden ones and build
# trees.
include("${CMAKE_CURRENT_LIST_DIR}/SourceFiles.cmake")
code_files("${ROOT}" files ${not_code})

set(faults 0)
set(checked 0)
foreach(file ${files})
    layer_of("${file}" layer)
    if(NOT layer)
        message("layering: ${file}: a folder with no rank (give it one in CheckLayering.cmake)")
        math(EXPR faults "${faults} + 1")
        continue()
    endif()
    math(EXPR checked "${checked} + 1")
    set(rank ${rank_of_${layer}})
    set(core_only FALSE)
    if(layer STREQUAL "irc" OR layer STREQUAL "chat/models" OR layer STREQUAL "dcc")
        set(core_only TRUE)
    endif()
    set(platform_core_file FALSE)
    if(layer STREQUAL "platform")
        platform_piece("${file}" piece)
        if(piece IN_LIST platform_core)
            set(core_only TRUE)
            set(platform_core_file TRUE)
        endif()
    endif()

    file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${lines})
        set(why "")
        if(line MATCHES "<(Qt[A-Za-z]+)/")
            if(core_only AND NOT CMAKE_MATCH_1 STREQUAL "QtCore" AND NOT CMAKE_MATCH_1 STREQUAL "QtNetwork")
                set(why "a ${CMAKE_MATCH_1} header")
            elseif(layer STREQUAL "settings" AND CMAKE_MATCH_1 STREQUAL "QtWidgets")
                set(why "a Qt Widgets header in the settings")
            endif()
        elseif(line MATCHES "<(Q[A-Za-z0-9_]+)>")
            if(core_only AND NOT CMAKE_MATCH_1 IN_LIST allowed_qt)
                set(why "a Qt header outside Core and Network")
            elseif(layer STREQUAL "settings" AND CMAKE_MATCH_1 IN_LIST widgets_headers)
                set(why "a Qt Widgets header in the settings")
            endif()
        elseif(line MATCHES "\"([a-z_]+/[^\"]+)\"")
            set(header "${CMAKE_MATCH_1}")
            layer_of("${header}" to)
            if(to AND NOT to STREQUAL layer)
                set(to_rank ${rank_of_${to}})
                if(to_rank GREATER rank)
                    set(why "a header of ${to}/ (rank ${to_rank}) above ${layer}/ (rank ${rank})")
                elseif(to_rank EQUAL rank)
                    set(why "a header of ${to}/, a folder beside ${layer}/ (both rank ${rank})")
                endif()
            elseif(platform_core_file AND to STREQUAL "platform")
                platform_piece("${header}" to_piece)
                if(NOT to_piece IN_LIST platform_core)
                    set(why "a header of the platform's interface library in its core library")
                endif()
            endif()
        endif()
        if(why)
            string(STRIP "${line}" shown)
            message("layering: ${file}: ${shown}: ${why}")
            math(EXPR faults "${faults} + 1")
        endif()
    endforeach()
endforeach()

if(faults GREATER 0)
    message(FATAL_ERROR "layering: ${faults} fault(s): include(s) pointing the wrong way or folders with no rank")
endif()
message("layering: ${checked} files checked, every include points the right way")
