# cmake -DROOT=<source tree> -P CheckNestedLoops.cmake
#
# Fails (and names each file and line) when code outside platform/ runs a
# nested event loop or deletes a Qt object later on its own. A nested loop runs
# whatever else arrives meanwhile (a server's line, a click that closes a
# window), so every one must be held inside a Waiting::Scope, and every object
# that code further down the stack may still use must be freed through
# Waiting::deleteLater() (platform/waiting.h). The platform layer does both; the
# folders above it call the platform's boxes, menus and waits instead of Qt's:
#   - exec( of any kind (QDialog, QMenu, QEventLoop...), QEventLoop,
#     processEvents and the blocking waitFor... calls are faults;
#   - deleteLater is a fault, Waiting::deleteLater( is the rule;
#   - the one exception is the main loop itself: QCoreApplication::exec() or
#     QApplication::exec() in app/app.cpp.
# Text after // on a line is a comment and is not read.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
    message(FATAL_ERROR "CheckNestedLoops needs -DROOT")
endif()

# Top-level folders that hold no product code above the platform.
set(not_checked platform bench cmake docs fuzz resources scripts tests)
include("${CMAKE_CURRENT_LIST_DIR}/SourceFiles.cmake")
code_files("${ROOT}" files ${not_checked})

set(pattern "(^|[^A-Za-z0-9_])exec[ \t]*\\(|QEventLoop|processEvents|waitFor[A-Z]|deleteLater")
set(faults 0)
set(checked 0)
foreach(file ${files})
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${ROOT}/${file}" lines REGEX "exec|QEventLoop|processEvents|waitFor|deleteLater")
    foreach(line ${lines})
        string(REGEX REPLACE "//.*$" "" code "${line}")
        string(REGEX REPLACE "Waiting::deleteLater[ \t]*\\(" "" code "${code}")
        if(file STREQUAL "app/app.cpp")
            string(REGEX REPLACE "(QCoreApplication|QApplication)::exec\\(\\)" "" code "${code}")
        endif()
        if(code MATCHES "${pattern}")
            string(STRIP "${line}" shown)
            message("nested loops: ${file}: ${shown}")
            math(EXPR faults "${faults} + 1")
        endif()
    endforeach()
endforeach()

if(faults GREATER 0)
    message(FATAL_ERROR "nested loops: ${faults} fault(s): a nested loop or a deleteLater outside platform/ "
                        "(use the platform's boxes and waits, and Waiting::deleteLater)")
endif()
message("nested loops: ${checked} files checked, every nested loop and deletion goes through the platform")
