// The Qt windows on a real (virtual) display or Qt's offscreen platform. Each window is
// grabbed to a PNG in the artifacts folder, so a person can look at what the dealer sees.

#include "qt/QtWindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "WaitingCases.h"
#include "qt/DialogWindow.h"
#include "qt/ProgressWindow.h"
#include "qt/TransferWindow.h"
#include "qt/Twips.h"
#include "shared/BackgroundHttpClient.h"

namespace trv::test {
namespace {

std::string EnvironmentOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

const std::string& Artifacts() {
    static const std::string folder = EnvironmentOr("TRV_TEST_ARTIFACTS", ".");
    return folder;
}

std::string IconPath(const std::string& file) {
    return EnvironmentOr("TRV_ICON_FOLDER", ".") + "/" + file;
}

void SaveGrab(QWidget* widget, const std::string& name) {
    const QString path = QString::fromStdString(Artifacts() + "/" + name);
    ASSERT_TRUE(widget->grab().save(path, "PNG")) << path.toStdString();
}

DialogRequest RequestFor(int style, const std::string& file, const std::string& text) {
    return {text, "TRV", style, file, IconPath(file)};
}

// Lets the window system map and paint what was shown.
void Settle(qt::QtWindows& windows) {
    for (int pass = 0; pass < 5; ++pass) windows.processEvents();
}

TEST(QtWindows, ProgressWindowInBothLayouts) {
    qt::QtWindows windows("Parcelon");
    const qt::Twips twips = qt::Twips::ofPrimaryScreen();

    windows.showProgress({ProgressLayout::Agent, 5, 80, "Authenticating credentials."});
    Settle(windows);
    qt::ProgressWindow* agent = windows.progressWindow();
    ASSERT_NE(agent, nullptr);
    EXPECT_TRUE(agent->isVisible());
    EXPECT_EQ(agent->windowTitle(), "Authenticating credentials.");
    EXPECT_EQ(agent->PBValue(), 80);
    EXPECT_EQ(agent->size(), twips.size(5190, 1440));
    EXPECT_EQ(agent->bar()->geometry(), twips.rect(120, 360, 4920, 390));
    SaveGrab(agent, "progress-agent.png");

    // The dealer may close it; the next step opens it again.
    agent->close();
    EXPECT_FALSE(windows.anyWindowLoaded());
    windows.showProgress({ProgressLayout::Agent, 6, 100, "Complete."});
    ASSERT_NE(windows.progressWindow(), nullptr);
    EXPECT_TRUE(windows.progressWindow()->isVisible());
    windows.closeProgress();
    EXPECT_FALSE(windows.anyWindowLoaded());

    windows.showProgress({ProgressLayout::Installer, "first", 5, "Installing TRV files..."});
    Settle(windows);
    qt::ProgressWindow* installer = windows.progressWindow();
    ASSERT_NE(installer, nullptr);
    EXPECT_EQ(installer->bar()->geometry(), twips.rect(120, 480, 4935, 375));
    EXPECT_FALSE(installer->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(installer->windowFlags() & Qt::WindowMaximizeButtonHint);
    SaveGrab(installer, "progress-installer.png");
    // A close by the user is refused, one by the program is not.
    installer->close();
    EXPECT_TRUE(installer->isVisible());
    EXPECT_TRUE(windows.anyWindowLoaded());
    windows.unloadAllForms();
    EXPECT_FALSE(windows.anyWindowLoaded());

    // The hourglass is one setting, not a stack: one "default" undoes any number of sets.
    windows.setMousePointer(MousePointer::Hourglass);
    windows.setMousePointer(MousePointer::Hourglass);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    windows.setMousePointer(MousePointer::Default);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(QtWindows, DialogOfEachStyleWithItsIconAndLayout) {
    qt::QtWindows windows("Parcelon");
    const qt::Twips twips = qt::Twips::ofPrimaryScreen();
    const std::vector<std::pair<int, std::string>> styles{
        {16, "W95MBX01.ICO"}, {32, "W95MBX02.ICO"}, {48, "W95MBX03.ICO"}, {64, "W95MBX04.ICO"}};

    for (const auto& [style, file] : styles) {
        windows.showDialog(RequestFor(
            style, file, "2 acknowledgement(s) received.\r\nStyle " + std::to_string(style) + "."));
    }
    Settle(windows);

    auto dialogs = windows.openDialogs();
    ASSERT_EQ(dialogs.size(), styles.size());
    std::vector<QImage> pictures;
    for (std::size_t i = 0; i < dialogs.size(); ++i) {
        qt::DialogWindow* dialog = dialogs[i];
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->windowTitle(), "TRV");
        EXPECT_EQ(dialog->size(), twips.size(6510, 5340));
        EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);
        EXPECT_EQ(dialog->txtMessage()->geometry(), twips.rect(720, 240, 5700, 4440));
        EXPECT_EQ(dialog->txtMessage()->toPlainText().toStdString(),
                  "2 acknowledgement(s) received.\nStyle " + std::to_string(styles[i].first) + ".");
        EXPECT_EQ(dialog->imgIcon()->geometry(), twips.rect(120, 240, 480, 480));
        EXPECT_EQ(dialog->cmdOK()->geometry(), twips.rect(3000, 4920, 1095, 375));
        EXPECT_EQ(dialog->cmdOK()->text(), "OK");

        const QImage picture = dialog->imgIcon()->pixmap().toImage();
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), dialog->imgIcon()->size());
        ASSERT_FALSE(dialog->windowIcon().isNull());
        // The title bar shows the same icon file as the picture.
        EXPECT_EQ(dialog->windowIcon().pixmap(picture.size()).toImage(), picture);
        pictures.push_back(picture);
        SaveGrab(dialog, "dialog-style-" + std::to_string(styles[i].first) + ".png");
    }
    for (std::size_t a = 0; a < pictures.size(); ++a) {
        for (std::size_t b = a + 1; b < pictures.size(); ++b) {
            EXPECT_NE(pictures[a], pictures[b]) << "styles " << a << " and " << b;
        }
    }

    // OK closes its own window and no other.
    QTest::mouseClick(dialogs[1]->cmdOK(), Qt::LeftButton);
    Settle(windows);
    auto left = windows.openDialogs();
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0], dialogs[0]);
    EXPECT_EQ(left[1], dialogs[2]);
    EXPECT_TRUE(left[1]->isVisible());

    windows.unloadAllForms();
    EXPECT_FALSE(windows.anyWindowLoaded());
}

TEST(QtWindows, ALongMessageScrollsAndCannotBeEdited) {
    qt::QtWindows windows("Parcelon");
    std::string text;
    for (int line = 1; line <= 60; ++line) {
        text += "ACK" + std::to_string(line) + ".TXT " + std::string(120, 'x') + "\r\n";
    }
    windows.showDialog(RequestFor(64, "W95MBX04.ICO", text));
    Settle(windows);
    qt::DialogWindow* dialog = windows.openDialogs().at(0);
    EXPECT_TRUE(dialog->txtMessage()->isReadOnly());
    EXPECT_GT(dialog->txtMessage()->verticalScrollBar()->maximum(), 0);
    EXPECT_GT(dialog->txtMessage()->horizontalScrollBar()->maximum(), 0);
    SaveGrab(dialog, "dialog-long-message.png");

    // On a real display the dialog stands on the screen above everything else.
    if (QGuiApplication::platformName() == "xcb") {
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        ASSERT_TRUE(screen.save(QString::fromStdString(Artifacts() + "/screen-dialog.png")));
    }
    windows.unloadAllForms();
}

TEST(QtWindows, AMissingIconFailsAndShowsNothing) {
    qt::QtWindows windows("Parcelon");
    DialogRequest request = RequestFor(16, "W95MBX01.ICO", "text");
    request.iconPath = IconPath("absent/W95MBX01.ICO");
    try {
        windows.showDialog(request);
        FAIL() << "no failure";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), error::kFileNotFound);
        EXPECT_EQ(failure.source(), "Parcelon");
    }
    EXPECT_TRUE(windows.openDialogs().empty());
    EXPECT_FALSE(windows.anyWindowLoaded());
}

TEST(QtWindows, MessageBoxOfEachStyleWaitsForOK) {
    qt::QtWindows windows("Parcelon");
    const std::vector<std::pair<int, QMessageBox::Icon>> styles{
        {16, QMessageBox::Critical}, {48, QMessageBox::Warning}, {64, QMessageBox::Information}};
    for (const auto& [style, icon] : styles) {
        bool seen = false;
        QTimer::singleShot(0, [&, style = style, icon = icon] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen = true;
            EXPECT_EQ(box->windowTitle(), "TRV");
            EXPECT_EQ(box->icon(), icon);
            EXPECT_EQ(box->buttons().size(), 1);
            SaveGrab(box, "messagebox-style-" + std::to_string(style) + ".png");
            box->button(QMessageBox::Ok)->click();
        });
        windows.messageBox("Your account is currently inactive.", "TRV", style);
        EXPECT_TRUE(seen);
    }
}

TEST(QtWindows, TheTimerTicksUntilTheWindowsAreUnloaded) {
    qt::QtWindows windows("Parcelon");
    windows.showDialog(RequestFor(64, "W95MBX04.ICO", "stays until all windows close"));
    windows.openMainWindow();
    int ticks = 0;
    windows.setTimer(5, [&] {
        // Waiting inside a tick processes events without running the tick again here:
        // the loop's own guard skips it, this test counts what the timer delivers.
        if (++ticks == 3) windows.unloadAllForms();
    });
    EXPECT_EQ(windows.runEventLoop(), 0);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(windows.anyWindowLoaded());
    EXPECT_TRUE(windows.openDialogs().empty());
}

TEST(QtWindows, EndingFromATickClosesEverythingAndStopsTheWaitingCall) {
    qt::QtWindows windows("Parcelon");
    windows.showProgress({ProgressLayout::Installer, "first", 5, "Installing TRV files..."});
    windows.showDialog(RequestFor(16, "W95MBX01.ICO", "closed by the end"));
    windows.openMainWindow();
    // A handler that lets ProgramEnd out: the windows turn it into the end of the program.
    windows.setTimer(5, [] { throw ProgramEnd{7}; });

    try {
        windows.messageBox("open while the tick ends the program", "TRV", 16);
        FAIL() << "the message box call went on after the end";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.exitCode, 7);
    }
    EXPECT_EQ(windows.endRequested(), 7);
    EXPECT_FALSE(windows.anyWindowLoaded());
    EXPECT_EQ(windows.runEventLoop(), 7);
}

TEST(QtWindows, AWaitEndsOnTheTickAndSleepsWithNothingToWaitFor) {
    qt::QtWindows windows("Parcelon");
    ExpectAWaitEndsOnTheTick(windows);
    ExpectAWaitWithNothingToWaitForSleeps(windows);
    ExpectAWakeUpFromAnotherThreadEndsAWait(windows);
    windows.unloadAllForms();
}

TEST(QtWindows, TransferWindowShowsTheFileAtHandAndTheBytesOfTheirTotal) {
    qt::QtWindows windows("Parcelon");
    const qt::Twips twips = qt::Twips::ofPrimaryScreen();
    windows.showTransfer({"Sending orders to TRV", "A1.TXT", 2, 5, 12'800, 40'960, true});
    Settle(windows);
    qt::TransferWindow* transfer = windows.transferWindow();
    ASSERT_NE(transfer, nullptr);
    EXPECT_TRUE(transfer->isVisible());
    EXPECT_EQ(transfer->windowTitle(), "Sending orders to TRV");
    EXPECT_EQ(transfer->fileLine()->text(), "File 2 of 5: A1.TXT");
    EXPECT_EQ(transfer->bytesLine()->text(), "12.5 KB of 40.0 KB");
    EXPECT_EQ(transfer->bar()->value(), 31);
    EXPECT_EQ(transfer->size(), twips.size(5190, 1500));
    EXPECT_FALSE(transfer->windowFlags() & Qt::WindowMinimizeButtonHint);
    SaveGrab(transfer, "transfer-upload.png");

    windows.showTransfer({"Receiving files from TRV", "", 0, 0, 7'864'320, 15'728'640, false});
    EXPECT_EQ(windows.transferWindow(), transfer);
    EXPECT_EQ(transfer->fileLine()->text(), "");
    EXPECT_EQ(transfer->bar()->value(), 50);
    SaveGrab(transfer, "transfer-download.png");
    EXPECT_TRUE(windows.anyWindowLoaded());
    windows.closeTransfer();
    EXPECT_EQ(windows.transferWindow(), nullptr);
    EXPECT_FALSE(windows.anyWindowLoaded());
}

// With a handler for the close by the user, the progress and the transfer window stay; the
// handler runs once the close event is over (it may ask and end the program), and the
// program's end closes both.
TEST(QtWindows, ACloseByTheUserRunsTheProgramsHandlerAndTheWindowStays) {
    qt::QtWindows windows("Parcelon");
    int asked = 0;
    windows.onCloseByUser([&] {
        ++asked;
        if (asked == 2) windows.endProgram(3);
    });
    windows.showProgress({ProgressLayout::Agent, 5, 80, "Authenticating credentials."});
    windows.showTransfer({"Receiving files from TRV", "P.DAT", 1, 0, 0, 0, true});
    Settle(windows);

    windows.progressWindow()->close();
    EXPECT_EQ(asked, 0) << "the handler ran inside the close event";
    Settle(windows);
    EXPECT_EQ(asked, 1);
    ASSERT_NE(windows.progressWindow(), nullptr);
    EXPECT_TRUE(windows.progressWindow()->isVisible());

    windows.transferWindow()->close();
    EXPECT_THROW(Settle(windows), ProgramEnd);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(windows.progressWindow(), nullptr);
    EXPECT_EQ(windows.transferWindow(), nullptr);
    EXPECT_FALSE(windows.anyWindowLoaded());
}

// The dealer closes the window again while the question of the first close is still open:
// one question, not two.
TEST(QtWindows, ASecondCloseWhileTheHandlerRunsAsksNothingMore) {
    qt::QtWindows windows("Parcelon");
    int asked = 0;
    windows.onCloseByUser([&] {
        ++asked;
        // As a question box does: events are served while it is open.
        windows.progressWindow()->close();
        Settle(windows);
    });
    windows.showProgress({ProgressLayout::Agent, 5, 80, "Authenticating credentials."});
    Settle(windows);
    windows.progressWindow()->close();
    Settle(windows);
    Settle(windows);
    EXPECT_EQ(asked, 1);
    windows.unloadAllForms();
}

// A request that the server does not answer: its client says when the test lets it go, and
// meanwhile calls `whileHeld` on its own thread.
class HeldHttpClient final : public HttpClient {
  public:
    explicit HeldHttpClient(std::function<void()> whileHeld) : whileHeld_(std::move(whileHeld)) {}
    void open(const std::string&, const std::string&, const std::string&,
              const std::string&) override {}
    void setRequestHeader(const std::string&, const std::string&) override {}
    void send(std::string_view) override { whileHeld_(); }
    void send(BodySource&) override { whileHeld_(); }
    int status() const override { return 200; }
    std::string statusText() const override { return "OK"; }
    std::string responseText() const override { return "Success"; }

  private:
    std::function<void()> whileHeld_;
};

class HeldHttpClients final : public HttpClientFactory {
  public:
    explicit HeldHttpClients(std::function<void()> whileHeld) : whileHeld_(std::move(whileHeld)) {}
    std::unique_ptr<HttpClient> create(const HttpLimits&) override {
        return std::make_unique<HeldHttpClient>(whileHeld_);
    }

  private:
    std::function<void()> whileHeld_;
};

// The share of the pixels of `area` in the picture that are `colour` (each channel within 8).
double ShareOf(const QImage& picture, const QRect& area, QColor colour) {
    int same = 0;
    int all = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        for (int x = area.left(); x <= area.right(); x += 2) {
            const QColor pixel = picture.pixelColor(x, y);
            ++all;
            if (std::abs(pixel.red() - colour.red()) <= 8 &&
                std::abs(pixel.green() - colour.green()) <= 8 &&
                std::abs(pixel.blue() - colour.blue()) <= 8) {
                ++same;
            }
        }
    }
    return all ? static_cast<double>(same) / all : 0.0;
}

// The progress window is shown and the login's request goes out at once, without a pass over
// the events first: the server withholds its answer, and the screen itself (grabbed by
// another program, as the dealer sees it) must show the window painted, not black, before
// the answer comes. A window whose program waits on the line without serving its events
// is never painted at all.
TEST(QtWindows, TheProgressWindowPaintsWhileARequestIsWithheld) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs a real display";
    if (std::system("command -v import >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs ImageMagick's import to grab the screen";
    qt::QtWindows windows("Parcelon");
    windows.showProgress({ProgressLayout::Agent, 5, 80, "Authenticating credentials."});
    qt::ProgressWindow* progress = windows.progressWindow();
    // The window's background, away from the bar, on the screen.
    const QRect client = progress->geometry();
    const QRect background(client.left() + 4, client.top() + 2, client.width() - 8,
                           progress->bar()->y() - 4);
    const QColor colour = progress->palette().color(QPalette::Window);
    const std::string screen = Artifacts() + "/screen-progress-while-withheld.png";

    std::atomic<double> share{0.0};
    auto whileHeld = [&] {
        // The answer is withheld until the screen shows the window, for at most ten seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::system(("import -window root " + screen + " 2>/dev/null").c_str()) == 0) {
                share = ShareOf(QImage(QString::fromStdString(screen)), background, colour);
                if (share > 0.9) return;
            }
        }
    };
    BackgroundHttpClientFactory clients(std::make_unique<HeldHttpClients>(whileHeld), windows);
    auto http = clients.create({});
    http->open("GET", "http://127.0.0.1/trv/Login", "", "");
    http->send("");
    EXPECT_GT(share.load(), 0.9) << "the window was not painted while the answer was withheld; "
                                 << "see " << screen;
    windows.unloadAllForms();
}

}  // namespace
}  // namespace trv::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Qt needs the application object before the first widget is made. GoogleTest comes first and
    // takes its own flags out of argv.
    QApplication application(argc, argv);
    // The tests close their last window again and again. Qt would otherwise ask the application to
    // quit each time, and that could end an event loop the windows should end themselves.
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
