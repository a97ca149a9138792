# cmake -DROOT=<source tree> -P CheckNestedLoops.cmake
#
# Fails (and names each file and line) when code outside platform/ runs a
# nested event loop or deletes a Qt object later on its own. A nested loop runs
# whatever else arrives meanwhile (a server's line, a click that closes a
# window), so every one must be held inside a Waiting::Scope, and every object
# that code further down the stack may still use must be freed through
# Waiting::deleteLater() (platform/waiting.h). The platform layer does both; the
# folders above it call the platform's boxes, menus and waits instead of Qt's:
#   - exec( of any kind (QDialog, QMenu, QDrag, QEventLoop...; QMenu::exec(
#     too), spaces and line ends before the ( included, and &X::exec handed
#     to a connection;
#   - Qt's static boxes, which each run a loop of their own: QMessageBox::
#     question, information, warning, critical, about and aboutQt (of any
#     class), and every Q...Dialog::get... (QFileDialog, QInputDialog,
#     QColorDialog, QFontDialog);
#   - QEventLoop, processEvents and the blocking waitFor... calls;
#   - deleteLater; Waiting::deleteLater is the rule;
#   - the one exception is the main loop itself: QCoreApplication::exec(),
#     QGuiApplication::exec() or QApplication::exec() in app/app.cpp.
# Each file is read whole. Comments (// and /* */) and the insides of string,
# character and raw string literals are blanked first, escapes and digit
# separators (1'000) understood, so neither hides code nor is taken for it.
# Not understood (none of them is used here): a // comment continued by a
# backslash at its end, and code between #if 0 and #endif, which is read.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
    message(FATAL_ERROR "CheckNestedLoops needs -DROOT")
endif()

# Top-level folders that hold no product code above the platform.
set(not_checked platform bench cmake docs fuzz resources scripts tests)
include("${CMAKE_CURRENT_LIST_DIR}/SourceFiles.cmake")
code_files("${ROOT}" files ${not_checked})

# text with comments and the insides of literals turned into spaces, line ends
# kept: the result has text's length and lines, so a place in it is the same
# place in the file.
function(blank_comments_and_literals text out)
    set(done "")
    set(rest "${text}")
    while(NOT rest STREQUAL "")
        # Code up to the next quote or slash is taken as it is.
        if(rest MATCHES "^[^\"'/]+")
            string(APPEND done "${CMAKE_MATCH_0}")
            string(LENGTH "${CMAKE_MATCH_0}" n)
            string(SUBSTRING "${rest}" ${n} -1 rest)
            if(rest STREQUAL "")
                break()
            endif()
        endif()
        string(SUBSTRING "${rest}" 0 2 two)
        string(LENGTH "${done}" d)
        set(tail_at 0)
        if(d GREATER 40)
            math(EXPR tail_at "${d} - 40")
        endif()
        string(SUBSTRING "${done}" ${tail_at} -1 tail)
        set(token "")
        set(code "")
        if(two STREQUAL "//")
            string(REGEX MATCH "^[^\n]*" token "${rest}")
        elseif(two STREQUAL "/*")
            string(FIND "${rest}" "*/" end)
            if(end LESS 0)
                set(token "${rest}")
            else()
                math(EXPR end "${end} + 2")
                string(SUBSTRING "${rest}" 0 ${end} token)
            endif()
        elseif(two MATCHES "^/")
            set(code "/")
        elseif(two MATCHES "^'" AND tail MATCHES "(^|[^A-Za-z0-9_.])[0-9][0-9A-Za-z_']*$")
            # A digit separator inside a number, not a character literal.
            set(code "'")
        elseif(two MATCHES "^'")
            string(REGEX MATCH "^'([^'\\\\\n]|\\\\.)*'?" token "${rest}")
        elseif(tail MATCHES "(^|[^A-Za-z0-9_])(u8|u|U|L)?R$"
               AND rest MATCHES "^\"([^()\\\\ \t\n\"]*)\\(")
            # A raw string: R"delim( ... )delim", where nothing is escaped.
            string(LENGTH "${CMAKE_MATCH_0}" open)
            string(SUBSTRING "${rest}" ${open} -1 inside)
            string(FIND "${inside}" ")${CMAKE_MATCH_1}\"" end)
            if(end LESS 0)
                set(token "${rest}")
            else()
                string(LENGTH ")${CMAKE_MATCH_1}\"" close)
                math(EXPR end "${open} + ${end} + ${close}")
                string(SUBSTRING "${rest}" 0 ${end} token)
            endif()
        else()
            # A string literal; one left open ends with its line.
            string(REGEX MATCH "^\"([^\"\\\\\n]|\\\\.)*\"?" token "${rest}")
        endif()
        if(token STREQUAL "" AND code STREQUAL "")
            # Nothing a compiler takes opens here: the character stays code,
            # and the walk goes on.
            string(SUBSTRING "${two}" 0 1 code)
        endif()
        if(code STREQUAL "")
            string(REGEX REPLACE "[^\n]" " " blank "${token}")
            string(APPEND done "${blank}")
            string(LENGTH "${token}" n)
        else()
            string(APPEND done "${code}")
            set(n 1)
        endif()
        string(SUBSTRING "${rest}" ${n} -1 rest)
    endwhile()
    set(${out} "${done}" PARENT_SCOPE)
endfunction()

set(ws "[ \t\r\n]*")
set(word_end "[^A-Za-z0-9_]")
set(pattern "[^A-Za-z0-9_]exec${ws}\\(|&${ws}[A-Za-z0-9_:]*::${ws}exec${word_end}")
string(APPEND pattern "|QMessageBox${ws}::${ws}(question|information|warning|critical|about)|aboutQt")
string(APPEND pattern "|Q[A-Za-z]*Dialog${ws}::${ws}get[A-Z]")
string(APPEND pattern "|QEventLoop|processEvents|waitFor[A-Z]|deleteLater")
# What a file must hold at all to be looked at closely.
set(candidate "exec|QEventLoop|processEvents|waitFor|deleteLater|QMessageBox|aboutQt|Dialog")

set(faults 0)
set(checked 0)
foreach(file ${files})
    math(EXPR checked "${checked} + 1")
    file(READ "${ROOT}/${file}" text)
    if(NOT text MATCHES "${candidate}")
        continue()
    endif()
    # A line end in front, so a fault on the first line has a character
    # before it like any other.
    blank_comments_and_literals("\n${text}" code)
    # The allowed forms are renamed in place (same length, so every place
    # stays where it is).
    string(REGEX REPLACE "(Waiting${ws}::${ws})deleteLater" "\\1DELETELATER" code "${code}")
    if(file STREQUAL "app/app.cpp")
        string(REGEX REPLACE "((QCoreApplication|QGuiApplication|QApplication)${ws}::${ws})exec(${ws}\\(${ws}\\))"
                             "\\1EXEC\\3" code "${code}")
    endif()
    set(rest "${code}")
    set(offset 0)
    set(last_line 0)
    while(rest MATCHES "${pattern}")
        set(found "${CMAKE_MATCH_0}")
        string(FIND "${rest}" "${found}" at)
        # The line of the name, not of the character before it.
        set(lead 0)
        if(found MATCHES "^[^A-Za-z]+")
            string(LENGTH "${CMAKE_MATCH_0}" lead)
        endif()
        math(EXPR at_name "${offset} + ${at} + ${lead}")
        string(SUBSTRING "${code}" 0 ${at_name} before)
        string(REGEX MATCHALL "\n" ends "${before}")
        list(LENGTH ends line)
        if(NOT line EQUAL last_line)
            set(last_line ${line})
            # The file's own line (text has no leading line end, so it starts
            # one place earlier than code).
            math(EXPR in_text "${at_name} - 1")
            string(SUBSTRING "${text}" 0 ${in_text} head)
            string(FIND "${head}" "\n" line_start REVERSE)
            math(EXPR line_start "${line_start} + 1")
            string(SUBSTRING "${text}" ${line_start} -1 shown)
            string(REGEX MATCH "^[^\n]*" shown "${shown}")
            string(STRIP "${shown}" shown)
            message("nested loops: ${file}:${line}: ${shown}")
            math(EXPR faults "${faults} + 1")
        endif()
        math(EXPR step "${at} + 1")
        math(EXPR offset "${offset} + ${step}")
        string(SUBSTRING "${rest}" ${step} -1 rest)
    endwhile()
endforeach()

if(faults GREATER 0)
    message(FATAL_ERROR "nested loops: ${faults} fault(s): a nested loop or a deleteLater outside platform/ "
                        "(use the platform's boxes and waits, and Waiting::deleteLater)")
endif()
message("nested loops: ${checked} files checked, every nested loop and deletion goes through the platform")
