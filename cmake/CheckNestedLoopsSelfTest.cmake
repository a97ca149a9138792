# cmake -DCHECK=<CheckNestedLoops.cmake> -DWORK=<scratch folder> -P CheckNestedLoopsSelfTest.cmake
#
# Runs the nested-loop check over a small tree: each fault must be named, the
# allowed lines never. A file holds "// fixture" on its first line and the
# case's text from the second on (a \n in it starts another line); where a
# fourth field is given, the fault must be named at that line.

cmake_minimum_required(VERSION 3.25)

# file | text | must be reported | line named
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
    "conversations/question.cpp|    if (QMessageBox::question(this, title, text) == QMessageBox::Yes)|1"
    "conversations/information.cpp|    QMessageBox::information(nullptr, title, text)@|1"
    "conversations/warning.cpp|    QMessageBox::warning(this, title, text)@|1"
    "conversations/critical.cpp|    QMessageBox ::\n        critical(this, title, text)@|1|2"
    "conversations/about.cpp|    QMessageBox::about(this, title, text)@|1"
    "conversations/about_qt.cpp|    QMessageBox::aboutQt(this)@|1"
    "conversations/app_about_qt.cpp|    connect(a, &QAction::triggered, qApp, &QApplication::aboutQt)@|1"
    "dcc/window/open_file.cpp|    const QString path = QFileDialog::getOpenFileName(this, title)@|1"
    "dcc/window/open_files.cpp|    const QStringList paths = QFileDialog::getOpenFileNames(this)@|1"
    "dcc/window/save_file.cpp|    const QString path = QFileDialog::getSaveFileName(this, title)@|1"
    "dcc/window/directory.cpp|    const QString dir = QFileDialog::getExistingDirectory(this)@|1"
    "dcc/window/open_url.cpp|    const QUrl url = QFileDialog::getOpenFileUrl(this)@|1"
    "settings_windows/text.cpp|    const QString nick = QInputDialog::getText(this, title, label)@|1"
    "settings_windows/int.cpp|    const int port = QInputDialog::getInt(this, title, label, 6667)@|1"
    "settings_windows/double.cpp|    const double d = QInputDialog::getDouble(this, title, label)@|1"
    "settings_windows/item.cpp|    const QString s = QInputDialog::getItem(this, title, label, items)@|1"
    "settings_windows/multiline.cpp|    const QString s = QInputDialog::getMultiLineText(this, title, label)@|1"
    "settings_windows/colour.cpp|    const QColor c = QColorDialog::getColor(Qt::red, this)@|1"
    "settings_windows/font.cpp|    const QFont f = QFontDialog::getFont(&ok, this)@|1"
    "connection_window/view/static_menu.cpp|    QAction* a = QMenu::exec(actions, QCursor::pos())@|1"
    "connection_window/view/drag.cpp|    drag->exec(Qt::CopyAction)@|1"
    "connection_window/view/exec_slot.cpp|    connect(button, &QPushButton::clicked, dialog, &QDialog::exec)@|1"
    "connection_window/view/exec_next_line.cpp|    box.exec\n        ()@|1|2"
    "connection_window/view/exec_comment.cpp|    box.exec /* the box */ ()@|1"
    "connection_window/view/exec_after_block.cpp|    /* a comment\n       over two lines */ menu.exec(pos)@|1|3"
    "update/slashes_in_string.cpp|    const QString url = \"http://host/\"@ QEventLoop().exec()@|1|2"
    "update/escaped_quote.cpp|    const char* s = \"a \\\" // b\"@ loop.exec()@|1"
    "update/backslash_end.cpp|    const char* s = \"C:\\\\\"@ loop.exec()@|1"
    "update/quote_char.cpp|    if (c == '\"') loop.exec()@|1"
    "update/digit_separator.cpp|    const int n = 1'000@ loop.exec()@|1"
    "update/raw_string.cpp|    const char* s = R\"x(a \" b // c)x\"@ loop.exec()@|1"
    "update/after_string_lines.cpp|    const char* s = \"one\"\n        \"two\"@\n    loop.exec()@|1|4"
    "app/fine_main.h|    int run()@|0"
    "app/app.cpp|        code = QCoreApplication::exec()@|0"
    "dcc/fine.cpp|    Waiting::deleteLater(this)@ // not deleteLater() of Qt|0"
    "irc/fine.cpp|    // a nested loop (QEventLoop, exec()) would run other handlers|0"
    "irc/fine_name.cpp|    execute(command)@ doExec()@|0"
    "platform/fine.cpp|    QEventLoop loop@ loop.exec()@ obj->deleteLater()@|0"
    "tests/fine.cpp|    QCoreApplication::processEvents()@|0"
    "chat/fine_string.cpp|    label->setText(tr(\"Run exec( or QMessageBox::question( here\"))@|0"
    "chat/fine_escaped.cpp|    say(\"a \\\"deleteLater()\\\" in quotes\")@|0"
    "chat/fine_raw.cpp|    const char* s = R\"(a \"QEventLoop\" and exec())\"@|0"
    "chat/fine_block.cpp|    /* not QEventLoop: a box would\n       exec() here */ int x = 0@|0"
    "chat/fine_char.cpp|    if (c == '\\'') at = \"processEvents\"@|0"
    "chat/fine_buttons.cpp|    if (answer == QMessageBox::Yes && options != QFileDialog::DontConfirmOverwrite)|0"
    "chat/fine_waiting.cpp|    Waiting::\n        deleteLater(obj)@|0")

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
