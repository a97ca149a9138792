# cmake -DCHECK=<CheckNestedLoops.cmake> -DWORK=<scratch folder> -P CheckNestedLoopsSelfTest.cmake
#
# Runs the nested-loop check over a small tree: each fault must be named, the
# allowed lines never.

cmake_minimum_required(VERSION 3.25)

# file | line | must be reported
set(cases
    "connection_window/view/box.cpp|    QMessageBox box(this)@ box.exec()@|1"
    "update/loop.cpp|    QEventLoop loop@|1"
    "update/loop_exec.h|    loop.exec(QEventLoop::ExcludeUserInputEvents)@|1"
    "app/events.cpp|    QCoreApplication::processEvents()@|1"
    "app/wait.cpp|    if (!link.waitForConnected(1000))|1"
    "dcc/free.cpp|    socket->deleteLater()@|1"
    "uisupport/free_connect.cpp|    connect(w, &QObject::destroyed, w, &QObject::deleteLater)@|1"
    "app/menu.cpp|    QAction* a = menu->exec(QCursor::pos())@|1"
    "conversations/mainloop.cpp|    return QCoreApplication::exec()@|1"
    "app/fine_main.h|    int run()@|0"
    "app/app.cpp|        code = QCoreApplication::exec()@|0"
    "dcc/fine.cpp|    Waiting::deleteLater(this)@ // not deleteLater() of Qt|0"
    "irc/fine.cpp|    // a nested loop (QEventLoop, exec()) would run other handlers|0"
    "irc/fine_name.cpp|    execute(command)@ doExec()@|0"
    "platform/fine.cpp|    QEventLoop loop@ loop.exec()@ obj->deleteLater()@|0"
    "tests/fine.cpp|    QCoreApplication::processEvents()@|0")

include("${CMAKE_CURRENT_LIST_DIR}/CheckSelfTest.cmake")
write_case_tree("${WORK}" ${cases})

execute_process(
    COMMAND "${CMAKE_COMMAND}" -DROOT=${WORK} -P "${CHECK}"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(out "${out}${err}")
if(result EQUAL 0)
    message(FATAL_ERROR "the check passed a tree of nested loops:\n${out}")
endif()
expect_reported("${out}" "nested loops" ${cases})
message("nested-loop self-test: every fault named, no allowed line")
