#include "app/gui/signal_closer.h"
#include "app/gui/window_place.h"
#include "gui_support.h"
#include "platform/http.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace lc {

inline void PrintTo(const WindowGeometry& g, std::ostream* out) {
    *out << g.left << ',' << g.top << ' ' << g.width << 'x' << g.height;
}

namespace {

using test::Program;

WindowGeometry frame_of(const QWidget& w) {
    const QRect r = w.frameGeometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

// The first start's place: 266 x 600 at 0,0, wider where the desktop's font needs it.
void expect_first_place(const QWidget& w) {
    const WindowGeometry g = frame_of(w);
    EXPECT_EQ(g.left, 0);
    EXPECT_EQ(g.top, 0);
    EXPECT_EQ(g.height, 600);
    EXPECT_GE(g.width, std::max(266, w.minimumWidth()));
}

// The info window's first place: 1000 x 740 at 300,0 as far as the screen holds it.
WindowGeometry info_first_place() {
    return gui::clamp_to_screens({300, 0, 1000, 740}, gui::available_screens());
}

// A status text wider than its panel was cut off where the panel ended, with no way to read
// the rest: it is elided, and the whole text is the tool tip.
TEST(MainWindow, ALongStatusTextIsElidedWithTheWholeTextAsToolTip) {
    Program p;
    TMAINWIN& w = *p.win;
    const std::string long_text =
        "No bot file yet: create /home/streamer/.local/share/lumacast/bots.txt";
    w.set_status(1, long_text);
    const QString shown = w.STATUS_panel1->text();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(w.STATUS_panel1->fontMetrics().horizontalAdvance(shown),
              w.STATUS_panel1->contentsRect().width());
    EXPECT_EQ(w.STATUS_panel1->toolTip().toStdString(), long_text);

    // The panel takes the width of the bar: a wider window shows the whole text.
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.resize(w.STATUS_panel1->fontMetrics().horizontalAdvance(QString::fromStdString(long_text)) +
                 200,
             600);
    EXPECT_TRUE(test::wait_until([&] {
        return w.STATUS_panel1->text().toStdString() == long_text;
    })) << w.STATUS_panel1->text().toStdString();
    EXPECT_EQ(w.STATUS_panel1->toolTip(), QString());

    w.set_status(1, "OK");
    EXPECT_EQ(w.STATUS_panel1->text().toStdString(), "OK");
    EXPECT_EQ(w.STATUS_panel1->toolTip(), QString());
}

// The controls' words are what the README and the user know them by; their places are
// checked as what the user sees (rows in reading order, nothing covered, no text cut off), not
// as the pixel numbers of the form.
TEST(MainWindow, FormHasEveryControlWithItsTextHintAndPlace) {
    // The desktop's font, and a large one: the form follows it, nothing cut or covered.
    const std::vector<QFont> fonts = test::desktop_fonts(); // the desktop's first
    for (const QFont& font : fonts) {
        SCOPED_TRACE(font.pointSize());
        QApplication::setFont(font);
        Program p;
        TMAINWIN& w = *p.win;
        struct Control {
            const char* name;
            const char* text;
            const char* hint;
        };
        const std::vector<std::vector<Control>> rows = {
            {{"Label1", "Channel:", ""},
             {"CHANNEL", "", "Twitch channel to monitor"},
             {"SAVENAME", "Refresh",
              "Use this if u changed the channelname or if you made changes on the Botlist"}},
            {{"Label2", "Viewer:", ""},
             {"VIEWERANZ", "0", ""},
             {"StatusSound", "StatusSound", "Sound if viewers add/leave"},
             {"OnTop", "OnTop", "Program is always on Top"}},
            {{"Label3", "Follower:", ""},
             {"FOLLOWER", "", ""},
             {"ChatSound", "ChatSound", "Sound if something is written in chat"},
             {"HideBots", "Hide Bots", "Disable/Enable Bot filtering"}},
            {{"ButtonInfo", "Info", "Edit follower comments and show changes in ur followerlist"},
             {"MAILTO", "Mail me", nullptr},
             {"BOTLIST", "Edit Botlist", ""}},
            {{"Notify", "Notify", "Desktop notification when followers come, go or are renamed"}},
        };
        w.show(); // lays the panel out
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        std::vector<std::pair<const char*, QRect>> placed;
        int row_top = -1;
        for (const auto& row : rows) {
            const QWidget* left_neighbour = nullptr;
            for (const auto& c : row) {
                auto* widget = w.Panel2->findChild<QWidget*>(QString::fromLatin1(c.name));
                ASSERT_NE(widget, nullptr) << c.name;
                const QRect r = widget->geometry();
                QString text;
                if (auto* l = qobject_cast<QLabel*>(widget))
                    text = l->text();
                else if (auto* e = qobject_cast<QLineEdit*>(widget))
                    text = e->text();
                else if (auto* b = qobject_cast<QAbstractButton*>(widget))
                    text = b->text();
                EXPECT_EQ(text.toStdString(), c.text) << c.name;
                if (c.hint) {
                    EXPECT_EQ(widget->toolTip().toStdString(), c.hint) << c.name;
                }
                // The whole text shows, within the control and within the panel.
                if (!qobject_cast<QLineEdit*>(widget)) {
                    int needed = widget->fontMetrics().horizontalAdvance(text);
                    if (qobject_cast<QCheckBox*>(widget))
                        needed += widget->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr,
                                                               widget) +
                                  widget->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing,
                                                               nullptr, widget);
                    EXPECT_LE(needed, r.width()) << c.name;
                    EXPECT_LE(r.left() + needed, w.Panel2->contentsRect().right()) << c.name;
                }
                EXPECT_GE(r.left(), 0) << c.name;
                EXPECT_GE(r.top(), 0) << c.name;
                EXPECT_LE(r.bottom(), w.Panel2->height()) << c.name;
                // A row reads left to right, its controls side by side; each row lies below the
                // one before.
                if (left_neighbour) {
                    const QRect n = left_neighbour->geometry();
                    EXPECT_GT(r.left(), n.left()) << c.name;
                    EXPECT_TRUE(r.top() < n.bottom() && n.top() < r.bottom()) << c.name;
                } else {
                    EXPECT_GT(r.top(), row_top) << c.name;
                    row_top = r.top();
                }
                left_neighbour = widget;
                for (const auto& [other, other_rect] : placed)
                    EXPECT_FALSE(r.intersects(other_rect)) << c.name << " covers " << other;
                placed.emplace_back(c.name, r);
            }
        }
        EXPECT_NE(w.MAILTO->toolTip().indexOf("help@example.org"), -1);
        EXPECT_TRUE(w.MAILTO->font().bold());
        EXPECT_FALSE(w.ButtonInfo->isEnabled()); // disabled at design

        EXPECT_EQ(w.Panel2->parentWidget(), w.Panel1);
        EXPECT_EQ(w.RichEdit1->parentWidget(), w.Panel1);
        EXPECT_EQ(w.LB->parentWidget(), w.Panel1);
        EXPECT_LT(w.Panel2->y(), w.RichEdit1->y());
        EXPECT_LT(w.RichEdit1->y(), w.LB->y());
        EXPECT_TRUE(w.RichEdit1->isReadOnly());
        EXPECT_EQ(w.RichEdit1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_EQ(w.RichEdit1->toPlainText().toStdString(), "Followerliste abfragen...");
        // Thirteen chat lines of the font's height (13 pixels at the form's own font).
        w.LB->addItem(QStringLiteral("chat line"));
        const int row = w.LB->sizeHintForRow(0);
        EXPECT_EQ(row, std::max(13, w.LB->fontMetrics().height()));
        EXPECT_EQ(w.LB->height(), 13 * row + 2 * w.LB->frameWidth());
        EXPECT_GE(w.STATUS_panel0->height(), w.STATUS_panel0->fontMetrics().height());
        EXPECT_GE(w.STATUS_panel0->width(), 30);
        // The latest status takes the rest of the bar, not its first 150 pixels.
        EXPECT_GE(w.STATUS_panel1->width(), w.STATUS->width() - w.STATUS_panel0->width() - 20);
        EXPECT_EQ(w.font(), font); // the desktop's, not one of its own
        EXPECT_EQ(w.Timer1->interval(), 5000);
        EXPECT_FALSE(w.Timer1->isActive());

        const Qt::WindowFlags flags = w.windowFlags();
        EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_EQ(w.windowTitle().toStdString(), w.state().caption());
    }
    QApplication::setFont(fonts.front());
}

TEST(MainWindow, FirstStartWithoutSettingsFile) {
    Program p;
    p.start();
    TMAINWIN& w = *p.win;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    expect_first_place(w);
    const WindowGeometry main = frame_of(w);
    EXPECT_EQ(w.outer_geometry(), main);
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(w.StatusSound->isChecked());
    EXPECT_TRUE(w.ChatSound->isChecked());
    EXPECT_TRUE(w.OnTop->isChecked());
    EXPECT_TRUE(w.HideBots->isChecked());
    EXPECT_TRUE(w.Notify->isChecked());
    EXPECT_EQ(w.CHANNEL->text().toStdString(), "vardo");
    EXPECT_TRUE(w.ButtonInfo->isEnabled());
    EXPECT_TRUE(w.SAVENAME->isEnabled());
    EXPECT_TRUE(p.dialogs.errors.empty());
    EXPECT_EQ(p.ini(),
              "[SCREEN]\nOnTop=1\n\n[SOUND]\nChat=1\n\n[BOTS]\nHIDE=1\n\n[NOTIFY]\nON=1\n");

    p.exit(); // the info window was never shown: it stands where its settings put it
    const WindowGeometry info = info_first_place();
    EXPECT_EQ(p.ini(), "[SCREEN]\nOnTop=1\nleft=0\ntop=0\nwidth=" + std::to_string(main.width) +
                           "\nheight=600\n\n"
                           "[SOUND]\nChat=1\n\n[BOTS]\nHIDE=1\n\n[NOTIFY]\nON=1\n\n"
                           "[INFO]\nleft=" +
                           std::to_string(info.left) + "\ntop=" + std::to_string(info.top) +
                           "\nwidth=" + std::to_string(info.width) +
                           "\nheight=" + std::to_string(info.height) + "\n");
}

TEST(MainWindow, ExitStoresTheInfoWindowWhereTheUserLeftIt) {
    Program p;
    p.start();
    p.win->show();
    QTest::mouseClick(p.win->ButtonInfo, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.info.get()));
    EXPECT_EQ(p.info->windowTitle().toStdString(), "Info");
    EXPECT_EQ(frame_of(*p.info), info_first_place());
    p.info->move(40, 50);
    p.info->resize(600, 500);
    p.win->move(20, 30);
    ASSERT_TRUE(test::wait_until([&] { return p.info->pos() == QPoint(40, 50); }));
    const WindowGeometry info = frame_of(*p.info);
    const WindowGeometry main = frame_of(*p.win);
    p.exit();

    IniFile ini(p.tmp.file("Lumacast.INI"));
    EXPECT_EQ((WindowGeometry{
                  ini.ReadInteger("SCREEN", "left", -1), ini.ReadInteger("SCREEN", "top", -1),
                  ini.ReadInteger("SCREEN", "width", -1), ini.ReadInteger("SCREEN", "height", -1)}),
              main);
    EXPECT_EQ((WindowGeometry{
                  ini.ReadInteger("INFO", "left", -1), ini.ReadInteger("INFO", "top", -1),
                  ini.ReadInteger("INFO", "width", -1), ini.ReadInteger("INFO", "height", -1)}),
              info);
    EXPECT_EQ(main.left, 20);
    EXPECT_EQ(info.left, 40);

    // The next start places both windows there again.
    Program next(p.tmp.dir());
    next.start();
    EXPECT_EQ(next.win->outer_geometry(), main);
    EXPECT_EQ(next.info->outer_geometry(), info);
    next.win.reset();
    next.info.reset();
}

TEST(MainWindow, RefreshWithAnEmptyNameStoresItAndReturnsToTheStoredPlace) {
    Program p;
    p.start();
    TMAINWIN& w = *p.win;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.move(100, 80);
    ASSERT_TRUE(test::wait_until([&] { return w.pos() == QPoint(100, 80); }));
    w.CHANNEL->clear();
    p.stages->run.clear();
    QTest::mouseClick(w.SAVENAME, Qt::LeftButton);
    EXPECT_EQ(p.stages->run.size(), 6u);
    // No name stored: the signed-in account's own channel.
    EXPECT_EQ(w.state().sync.channel_name, "vardo");
    EXPECT_EQ(w.CHANNEL->text().toStdString(), "vardo");
    EXPECT_NE(p.ini().find("[CHANNEL]\nNAME=\n"), std::string::npos);
    ASSERT_TRUE(test::wait_until([&] { return w.pos() == QPoint(0, 0); }));
    expect_first_place(w);
    EXPECT_TRUE(p.dialogs.errors.empty());
}

TEST(MainWindow, UnwritableSettingsShowTheErrorAndTheWindowOpensWithoutInfo) {
    test::TempDir tmp;
    tmp.write("plain", "not a folder");
    Program p(tmp.file("plain") + "/");
    p.start();
    ASSERT_EQ(p.dialogs.errors.size(), 1u);
    EXPECT_NE(p.dialogs.errors[0].find(tmp.file("plain") + "/Lumacast.INI"), std::string::npos);
    EXPECT_TRUE(p.stages->run.empty());
    p.win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.win.get()));
    EXPECT_FALSE(p.win->ButtonInfo->isEnabled());
    EXPECT_TRUE(p.win->SAVENAME->isEnabled());
    EXPECT_EQ(p.win->RichEdit1->toPlainText().toStdString(), "Followerliste abfragen...");
    EXPECT_FALSE(p.win->Timer1->isActive());

    // A click on a box: the write fails, the error is shown, the window stays usable.
    QTest::mouseClick(p.win->StatusSound, Qt::LeftButton);
    EXPECT_EQ(p.dialogs.errors.size(), 2u);
    EXPECT_TRUE(p.win->isVisible());
    p.exit(); // nothing shown at exit
    EXPECT_EQ(p.dialogs.errors.size(), 2u);
}

TEST(MainWindow, UserClicksOnTheBoxesRunTheirHandlerOnce) {
    Program p;
    p.start();
    TMAINWIN& w = *p.win;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    IniFile ini(p.tmp.file("Lumacast.INI"));

    QTest::mouseClick(w.StatusSound, Qt::LeftButton);
    EXPECT_TRUE(w.state().checked(CheckBox::StatusSound));
    EXPECT_EQ(ini.ReadInteger("SOUND", "Status", -1), 1);

    w.state().poll.poll_countdown = 6;
    QTest::mouseClick(w.HideBots, Qt::LeftButton);
    EXPECT_EQ(ini.ReadInteger("BOTS", "HIDE", -1), 0);
    EXPECT_EQ(w.state().poll.poll_countdown, 1);

    QTest::mouseClick(w.OnTop, Qt::LeftButton);
    EXPECT_EQ(ini.ReadInteger("SCREEN", "OnTop", -1), 0);
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(w.isVisible()); // changing the style must not leave it hidden

    // A change made by the program shows on the box and runs the handler only once.
    w.state().set_checked(CheckBox::ChatSound, false);
    EXPECT_FALSE(w.ChatSound->isChecked());
    EXPECT_EQ(ini.ReadInteger("SOUND", "Chat", -1), 0);
    EXPECT_TRUE(p.dialogs.errors.empty());
}

TEST(MainWindow, RefreshClickDuringInitIsIgnored) {
    Program p;
    p.start();
    TMAINWIN& w = *p.win;
    w.show();
    int inside = 0;
    p.stages->hook = [&](const std::string& stage) {
        if (stage != "getfollowers")
            return;
        ++inside;
        EXPECT_FALSE(w.SAVENAME->isEnabled());
        w.CHANNEL->setText(QStringLiteral("other"));
        QTest::mouseClick(w.SAVENAME, Qt::LeftButton); // disabled: nothing happens
        w.SAVENAMEClick();                             // and the handler itself refuses
        w.pump_messages();
    };
    p.stages->run.clear();
    w.CHANNEL->setText(QStringLiteral("first"));
    QTest::mouseClick(w.SAVENAME, Qt::LeftButton);
    EXPECT_EQ(inside, 1);
    ASSERT_EQ(p.stages->run.size(), 7u); // the new name is looked up, then the six stages
    EXPECT_EQ(p.stages->run.front(), "lookup_id first");
    EXPECT_EQ(w.state().sync.channel_name, "first");
    EXPECT_TRUE(w.SAVENAME->isEnabled());
    EXPECT_TRUE(p.dialogs.errors.empty());
}

TEST(MainWindow, ErrorOfAStageIsShownAndRefreshWorksAgain) {
    Program p;
    p.start();
    p.stages->hook = [](const std::string& stage) {
        if (stage == "connect_chat")
            throw std::runtime_error("Socket Error # 11001\nHost not found.");
    };
    p.win->SAVENAMEClick();
    ASSERT_EQ(p.dialogs.errors.size(), 1u);
    EXPECT_EQ(p.dialogs.errors[0], "Socket Error # 11001\nHost not found.");
    EXPECT_FALSE(p.win->ButtonInfo->isEnabled());
    EXPECT_TRUE(p.win->SAVENAME->isEnabled());
    p.stages->hook = nullptr;
    p.win->SAVENAMEClick();
    EXPECT_TRUE(p.win->ButtonInfo->isEnabled());
}

// "vardoo" and Enter ended the program within a second, without a word: the window stays on
// the channel it had and names the name that has no account.
TEST(MainWindow, ATypoInTheChannelKeepsTheWindowOnItsChannelAndSaysWhy) {
    Program p;
    p.start();
    TMAINWIN& w = *p.win;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const std::string channel = w.state().sync.channel_name;
    p.stages->lookup_result = 0;
    p.stages->run.clear();
    w.CHANNEL->setText(QStringLiteral("vardoo"));
    QTest::keyClick(w.CHANNEL, Qt::Key_Return);
    EXPECT_EQ(p.stages->run, std::vector<std::string>{"lookup_id vardoo"});
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.exit_status(), std::nullopt);
    EXPECT_EQ(w.state().sync.channel_name, channel);
    EXPECT_EQ(w.CHANNEL->text().toStdString(), channel);
    ASSERT_EQ(p.dialogs.errors.size(), 1u);
    EXPECT_NE(p.dialogs.errors[0].find("No account has the name \"vardoo\""), std::string::npos)
        << p.dialogs.errors[0];
    const QString status =
        w.STATUS_panel1->toolTip().isEmpty() ? w.STATUS_panel1->text() : w.STATUS_panel1->toolTip();
    EXPECT_NE(status.indexOf(QStringLiteral("vardoo")), -1) << status.toStdString();
    EXPECT_TRUE(w.SAVENAME->isEnabled());
    EXPECT_EQ(p.ini().find("vardoo"), std::string::npos);
}

// When the lookup of the start-up sequence itself finds no id (the account went between the
// two lookups), the program ends with status 1 as at the start, but says why first; the name
// without an account is not left stored, or every later start would end the same way.
TEST(MainWindow, RefreshWhoseOwnLookupFailsSaysWhyAndEndsWithStatusOne) {
    Program p;
    p.tmp.write("Lumacast.INI", "[CHANNEL]\nNAME=vardo\n");
    p.start();
    p.win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.win.get()));
    const std::string channel = p.win->state().sync.channel_name;
    p.stages->id_result = 0;
    p.win->CHANNEL->setText(QStringLiteral("nobody_has_this"));
    int status = -1;
    // The handler asks the event loop to end with the status; run one to see it.
    QTimer::singleShot(0, p.win.get(), [&] { QTest::mouseClick(p.win->SAVENAME, Qt::LeftButton); });
    status = QCoreApplication::exec();
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(p.win->isVisible());
    EXPECT_EQ(p.win->exit_status(), 1);
    ASSERT_EQ(p.dialogs.errors.size(), 1u);
    EXPECT_NE(p.dialogs.errors[0].find("No account has the name \"nobody_has_this\""),
              std::string::npos)
        << p.dialogs.errors[0];
    const std::string before = p.ini();
    p.exit(); // no geometry stored on this way out
    EXPECT_EQ(p.ini(), before);
    EXPECT_EQ(before.find("nobody_has_this"), std::string::npos) << before;
    EXPECT_NE(before.find("NAME=" + channel), std::string::npos) << before;
}

// A build without a support mailbox showed Mail me with an address that does not exist: the
// button is there only where a mailbox was configured.
TEST(MainWindow, MailMeIsShownOnlyWithASupportMailbox) {
    for (const std::string mail : {"help@example.org", ""}) {
        SCOPED_TRACE(mail);
        Program p({}, false, mail);
        p.start();
        p.win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(p.win.get()));
        EXPECT_EQ(p.win->MAILTO->isVisible(), !mail.empty());
        p.win->MAILTOClick();
        EXPECT_EQ(p.shell.urls.size(), mail.empty() ? 0u : 1u);
    }
}

TEST(MainWindow, MailMeHandsTheEncodedTextToTheShell) {
    Program p;
    p.start();
    QTest::mouseClick(p.win->MAILTO, Qt::LeftButton);
    ASSERT_EQ(p.shell.urls.size(), 1u);
    const std::string& url = p.shell.urls[0];
    EXPECT_EQ(url.rfind("mailto:help@example.org?subject=", 0), 0u);
    EXPECT_EQ(url.find(' '), std::string::npos);
    // Read back as the desktop will: the whole caption.
    const QUrl parsed = QUrl::fromEncoded(QByteArray::fromStdString(url));
    EXPECT_EQ(parsed.query(QUrl::FullyDecoded).toStdString(),
              "subject=" + p.win->state().caption());
}

// A large channel's first download takes minutes: the window is there while it runs, and
// closing it ends the run at the download's next step, without a dialog and without the
// stages that would store the list.
TEST(MainWindow, ShownDuringTheStartUpAndAClosedWindowEndsIt) {
    Program p;
    TMAINWIN& w = *p.win;
    bool shown_while_loading = false;
    p.stages->hook = [&](const std::string& stage) {
        if (stage != "getfollowers")
            return;
        shown_while_loading = w.isVisible();
        w.close();
        w.pump_messages(); // between two pages
        ADD_FAILURE() << "the download went on after the close";
    };
    p.start();
    EXPECT_TRUE(shown_while_loading);
    EXPECT_TRUE(w.closing());
    EXPECT_TRUE(p.dialogs.errors.empty());
    EXPECT_EQ(p.stages->run.back(), "getfollowers");
    EXPECT_FALSE(w.ButtonInfo->isEnabled());
    p.exit();
    EXPECT_NE(p.ini().find("[SCREEN]"), std::string::npos); // ended as a close does
}

// SIGTERM while a request holds the window's thread cancels the request: its error is the
// program ending, not a fault to show in a dialog that would hold the program open.
TEST(MainWindow, SigtermDuringARequestEndsTheStartUpWithoutADialog) {
    Program p;
    gui::SignalCloser closer(*p.win);
    p.stages->hook = [&](const std::string& stage) {
        if (stage != "getfollowers")
            return;
        ASSERT_EQ(::raise(SIGTERM), 0);
        throw TransportError("GET https://api.test/ cancelled: the program is ending",
                             TransportCause::Cancelled);
    };
    p.start();
    EXPECT_TRUE(p.win->closing());
    EXPECT_TRUE(p.dialogs.errors.empty());
    EXPECT_TRUE(test::wait_until([&] { return !p.win->isVisible(); }));
}

// With a tray host, the icon's menu does what the window's buttons do: Info only once the
// list is loaded, Refresh runs the start-up sequence, Quit ends as the close button does.
TEST(MainWindow, TheTrayMenuRefreshesShowsInfoAndQuits) {
    Program p({}, true);
    ASSERT_TRUE(p.win->tray_icon().shown());
    QMenu* menu = p.win->tray_icon().menu();
    ASSERT_NE(menu, nullptr);
    const auto action = [menu](const char* text) {
        for (QAction* a : menu->actions())
            if (a->text() == QLatin1String(text))
                return a;
        return static_cast<QAction*>(nullptr);
    };
    ASSERT_TRUE(action("Refresh") && action("Info") && action("Quit"));
    EXPECT_FALSE(action("Info")->isEnabled());
    p.start();
    EXPECT_TRUE(action("Info")->isEnabled());
    p.stages->run.clear();
    action("Refresh")->trigger();
    EXPECT_EQ(p.stages->run.size(), 6u);
    action("Info")->trigger();
    EXPECT_TRUE(p.info->isVisible());
    action("Quit")->trigger();
    EXPECT_TRUE(p.win->closing());
    EXPECT_TRUE(p.dialogs.errors.empty());
}

// No tray host (as on this platform): no icon, and the window is as it always was.
TEST(MainWindow, WithoutATrayHostThereIsNoIcon) {
    Program p;
    EXPECT_FALSE(p.win->tray_icon().shown());
    p.start();
    EXPECT_TRUE(p.dialogs.errors.empty());
}

TEST(MainWindow, SigtermClosesTheWindowLikeTheCloseButton) {
    Program p;
    p.start();
    p.win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.win.get()));
    {
        gui::SignalCloser closer(*p.win);
        ASSERT_EQ(::raise(SIGTERM), 0);
        EXPECT_TRUE(test::wait_until([&] { return !p.win->isVisible(); }));
    }
    p.exit();
    EXPECT_NE(p.ini().find("[INFO]"), std::string::npos); // ended as a close does
}

} // namespace
} // namespace lc
