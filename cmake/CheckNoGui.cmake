# cmake -DFILES=<exe,exe...> -P CheckNoGui.cmake
#
# Fails when one of the programs loads Qt Gui or Widgets, directly or through
# a library it loads (as ldd resolves them). Used on the protocol's tests and
# the fuzzer, which must run without any of the user interface.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "," ";" FILES "${FILES}")
set(faults "")
foreach(exe ${FILES})
    execute_process(COMMAND ldd "${exe}" RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "ldd failed on ${exe}: ${err}")
    endif()
    string(REGEX MATCHALL "libQt6(Gui|Widgets|OpenGL|Multimedia|Svg)[^ ]*" ui "${out}")
    if(ui)
        list(REMOVE_DUPLICATES ui)
        string(APPEND faults "${exe}: ${ui}\n")
    endif()
endforeach()
if(faults)
    message(FATAL_ERROR "these load user-interface libraries:\n${faults}")
endif()
list(LENGTH FILES count)
message("no Qt Gui or Widgets in ${count} programs")
