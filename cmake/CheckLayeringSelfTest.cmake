# cmake -DCHECK=<CheckLayering.cmake> -DWORK=<scratch folder> -DQT_HEADERS=<Qt include root> -P CheckLayeringSelfTest.cmake
#
# Runs the layering check over a small tree of wrong-way includes and one
# file of right-way ones: each wrong one must be named, the right ones never.

cmake_minimum_required(VERSION 3.25)

# file | include line | must be reported
set(cases
    "irc/to_chat.cpp|#include \"chat/mirccolormodule.h\"|1"
    "irc/to_widgets.cpp|#include <QWidget>|1"
    "irc/to_gui_module.cpp|#include <QtGui/QColor>|1"
    "irc/to_gui.h|#include <QColor>|1"
    "irc/to_dcc.cpp|#include \"dcc/dccchatsocket.h\"|1"
    "irc/to_app.cpp|  #  include \"app/app.h\"|1"
    "chat/models/to_settings.cpp|#include \"settings/preferences.h\"|1"
    "chat/models/to_control.cpp|#include \"chat/extendedfield.h\"|1"
    "chat/models/to_connection.h|#include \"connection_window/view/roompage.h\"|1"
    "chat/models/to_dcc.cpp|#include \"dcc/dccchatsocket.h\"|1"
    "dcc/to_models.cpp|#include \"chat/models/chatroomclass.h\"|1"
    "dcc/to_window.cpp|#include \"dcc/window/dccfiletransferswin.h\"|1"
    "dcc/to_settings.cpp|#include \"settings_windows/preferenceswin.h\"|1"
    "chat/to_settings.cpp|#include \"settings/preferences.h\"|1"
    "settings/to_uisupport.cpp|#include \"uisupport/methods.h\"|1"
    "settings/to_window.cpp|#include \"dcc/window/dccfiletransferswin.h\"|1"
    "settings/to_widgets.cpp|#include <QWidget>|1"
    "settings/to_widgets_module.h|#include <QtWidgets/QLabel>|1"
    "uisupport/to_window.cpp|#include \"settings_windows/bookmarkswin.h\"|1"
    "uisupport/to_app.h|#include \"app/connectwin.h\"|1"
    "conversations/to_connection.cpp|#include \"connection_window/view/ircwindow.h\"|1"
    "conversations/to_peer.cpp|#include \"update/aboutwin.h\"|1"
    "dcc/window/to_peer.cpp|#include \"conversations/privatemessagewindow.h\"|1"
    "settings_windows/to_app.cpp|#include \"app/connectwin.h\"|1"
    "update/to_app.cpp|#include \"app/app.h\"|1"
    "connection_window/view/to_app.cpp|#include \"app/connectwin.h\"|1"
    "platform/to_irc.cpp|#include \"irc/ircsocket.h\"|1"
    "newfolder/unranked.cpp|#include <QObject>|1"
    "platform/clock.cpp|#include \"platform/window.h\"|1"
    "platform/clock_tree.cpp|#include <QWidget>|1"
    "platform/waiting.h|#include <QtGui/QColor>|1"
    "platform/CMakeLists.txt|set(platform_core_names clock waiting)|0"
    "platform/waiting.cpp|#include \"platform/clock.h\"|0"
    "platform/clock_fine.cpp|#include <QTcpSocket>|0"
    "platform/window.cpp|#include \"platform/clock.h\"|0"
    "platform/window_events.cpp|#include <QWidget>|0"
    "irc/fine.cpp|#include <QObject>|0"
    "irc/fine_network.cpp|#include <QTcpSocket>|0"
    "irc/fine_platform.cpp|#include \"platform/tcpsocket.h\"|0"
    "chat/models/fine.cpp|#include \"irc/ircsocket.h\"|0"
    "chat/models/fine_model.cpp|#include \"chat/models/chatroomclass.h\"|0"
    "dcc/fine.cpp|#include \"irc/ircsocket.h\"|0"
    "dcc/window/fine.cpp|#include <QWidget>|0"
    "dcc/window/fine_dcc.cpp|#include \"dcc/dcctransfers.h\"|0"
    "chat/fine_control.cpp|#include <QWidget>|0"
    "chat/fine_model.cpp|#include \"chat/models/chatroomclass.h\"|0"
    "settings/fine_chat.cpp|#include \"chat/mircstatictext.h\"|0"
    "settings/fine_gui.cpp|#include <QColor>|0"
    "uisupport/fine_settings.cpp|#include \"settings/preferences.h\"|0"
    "uisupport/fine_widgets.cpp|#include <QWidget>|0"
    "conversations/fine.cpp|#include \"uisupport/methods.h\"|0"
    "settings_windows/fine.cpp|#include \"settings/preferences.h\"|0"
    "connection_window/events/fine.cpp|#include \"conversations/privatemessagewindow.h\"|0"
    "connection_window/events/fine_view.cpp|#include \"connection_window/view/ircwindow.h\"|0"
    "app/fine.cpp|#include \"connection_window/view/ircwindow.h\"|0"
    "app/fine_update.cpp|#include \"update/softwareupdatewin.h\"|0"
    "tests/fine.cpp|#include \"app/app.h\"|0"
    "fuzz/fine.cpp|#include \"app/app.h\"|0")

include("${CMAKE_CURRENT_LIST_DIR}/CheckSelfTest.cmake")
write_case_tree("${WORK}" ${cases})

execute_process(
    COMMAND "${CMAKE_COMMAND}" -DROOT=${WORK} -DQT_HEADERS=${QT_HEADERS} -P "${CHECK}"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(out "${out}${err}")
if(result EQUAL 0)
    message(FATAL_ERROR "the check passed a tree of wrong-way includes:\n${out}")
endif()
expect_reported("${out}" "layering" ${cases})
message("layering self-test: every wrong-way include named, no right-way one")
