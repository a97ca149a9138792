# cmake -DROOT=<source tree> -DQT_HEADERS=<Qt include root> -P CheckLayering.cmake
#
# Fails (and names each file and line) when an include points the wrong way:
#   - irc/, chat/models/ and dcc/ (but dcc/window/) include a Qt header that is
#     not Core or Network (so no Widgets, Gui, Multimedia...), or a header of
#     app/, connection_window/, conversations/, settings_windows/, update/ or
#     dcc/window/;
#   - irc/ or chat/models/ include dcc/ (the DCC sockets sit on irc/);
#   - irc/ includes chat/; chat/models/ includes chat/ outside chat/models/.
# Only direct includes are read; what a permitted header pulls in is the link
# lists' business (a lower library does not link the upper ones).

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT OR NOT QT_HEADERS)
    message(FATAL_ERROR "CheckLayering needs -DROOT and -DQT_HEADERS")
endif()

# The Qt headers the lower layers may use: those of Core and Network.
file(GLOB core_headers RELATIVE "${QT_HEADERS}/QtCore" "${QT_HEADERS}/QtCore/Q*")
file(GLOB network_headers RELATIVE "${QT_HEADERS}/QtNetwork" "${QT_HEADERS}/QtNetwork/Q*")
set(allowed_qt ${core_headers} ${network_headers} QtCore QtNetwork)
if(NOT "QObject" IN_LIST allowed_qt)
    message(FATAL_ERROR "CheckLayering: no Qt Core headers under ${QT_HEADERS}")
endif()

set(upper_folders app connection_window conversations settings_windows update dcc/window)

file(GLOB_RECURSE files RELATIVE "${ROOT}"
    "${ROOT}/irc/*.h" "${ROOT}/irc/*.cpp"
    "${ROOT}/chat/models/*.h" "${ROOT}/chat/models/*.cpp"
    "${ROOT}/dcc/*.h" "${ROOT}/dcc/*.cpp")
list(FILTER files EXCLUDE REGEX "^dcc/window/")
list(SORT files)

set(faults 0)
foreach(file ${files})
    file(STRINGS "${ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include")
    string(REGEX MATCH "^[^/]+(/models)?" layer "${file}")
    foreach(line ${lines})
        set(why "")
        if(line MATCHES "<(Qt[A-Za-z]+)/")
            if(NOT CMAKE_MATCH_1 STREQUAL "QtCore" AND NOT CMAKE_MATCH_1 STREQUAL "QtNetwork")
                set(why "a ${CMAKE_MATCH_1} header")
            endif()
        elseif(line MATCHES "<(Q[A-Za-z0-9_]+)>")
            if(NOT CMAKE_MATCH_1 IN_LIST allowed_qt)
                set(why "a Qt header outside Core and Network")
            endif()
        elseif(line MATCHES "\"([a-z_]+)/([a-z_]+/)?")
            set(top "${CMAKE_MATCH_1}")
            set(sub "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
            if(top IN_LIST upper_folders OR sub STREQUAL "dcc/window/")
                set(why "a header of ${top}/ or another upper layer")
            elseif(top STREQUAL "dcc" AND NOT layer STREQUAL "dcc")
                set(why "a header of dcc/, which sits above it")
            elseif(top STREQUAL "chat" AND layer STREQUAL "irc")
                set(why "a header of chat/, which sits above it")
            elseif(top STREQUAL "chat" AND layer STREQUAL "chat/models" AND NOT sub STREQUAL "chat/models/")
                set(why "a chat control's header")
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
    message(FATAL_ERROR "layering: ${faults} include(s) point the wrong way")
endif()
list(LENGTH files checked)
message("layering: ${checked} files checked, every include points the right way")
