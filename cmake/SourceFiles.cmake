# include(SourceFiles.cmake) from a check run with cmake -P.
#
# code_files(<root> <out> <folder>...): the .h and .cpp files under root's
# top-level folders, relative to root and sorted, leaving out the folders
# named, hidden ones and build trees (which may sit in the source tree under
# any name).
function(code_files root out)
    set(skipped ${ARGN})
    file(GLOB tops RELATIVE "${root}" LIST_DIRECTORIES true "${root}/*")
    set(files "")
    foreach(top ${tops})
        if(NOT IS_DIRECTORY "${root}/${top}" OR top IN_LIST skipped OR top MATCHES "^\\."
           OR EXISTS "${root}/${top}/CMakeCache.txt")
            continue()
        endif()
        file(GLOB_RECURSE found RELATIVE "${root}" "${root}/${top}/*.h" "${root}/${top}/*.cpp")
        list(APPEND files ${found})
    endforeach()
    list(SORT files)
    set(${out} "${files}" PARENT_SCOPE)
endfunction()
