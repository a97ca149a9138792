# include(CheckSelfTest.cmake) from a check's self-test run with cmake -P.
# A case is "file|line|must be reported" (1 or 0); an @ in the line stands for
# a semicolon, which a CMake list cannot hold.

# Writes each case's file under work (emptied first), holding its line.
function(write_case_tree work)
    file(REMOVE_RECURSE "${work}")
    foreach(row ${ARGN})
        string(REPLACE "|" ";" fields "${row}")
        list(GET fields 0 path)
        list(GET fields 1 line)
        string(REPLACE "@" ";" line "${line}")
        get_filename_component(dir "${work}/${path}" DIRECTORY)
        file(MAKE_DIRECTORY "${dir}")
        file(WRITE "${work}/${path}" "// fixture\n${line}\n")
    endforeach()
endfunction()

# Fails unless the check's output out names ("<prefix>: <file>:") every case
# that must be reported, and no other. A case with a fourth field must be
# named at that line ("<prefix>: <file>:<line>:").
function(expect_reported out prefix)
    foreach(row ${ARGN})
        string(REPLACE "|" ";" fields "${row}")
        list(GET fields 0 path)
        list(GET fields 2 reported)
        list(LENGTH fields count)
        set(named "${prefix}: ${path}:")
        if(count GREATER 3)
            list(GET fields 3 line)
            string(APPEND named "${line}:")
        endif()
        string(FIND "${out}" "${named}" at)
        if(reported AND at LESS 0)
            message(FATAL_ERROR "not reported as \"${named}\": ${row}\n${out}")
        elseif(NOT reported AND at GREATER_EQUAL 0)
            message(FATAL_ERROR "reported though allowed: ${row}\n${out}")
        endif()
    endforeach()
endfunction()
