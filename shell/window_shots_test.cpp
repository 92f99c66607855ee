// The windows a new user meets, as a real X server shows them: the window shots probe runs
// the application end to end under xvfb-run and grabs the login window, the manual entry
// window with a pasted code and the alert for a wrong one, the home window with the note's
// placeholder and while a sync runs, and the profile window; the checks here look at those
// pixels where the widgets are.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdlib>
#include <map>
#include <utility>

#include "shell/testing/child_process.h"
#include "shell/testing/pixels.h"

namespace shell {
namespace {

using testing::colourDistance;
using testing::cornerArcGaps;

// What the probe wrote: the grabs, the widgets' rectangles in them and the palette's colours.
struct Shots {
  std::map<QString, QImage> images;
  std::map<std::pair<QString, QString>, QRect> rects;
  std::map<QString, QColor> colours;

  QRect rect(const QString& shot, const QString& name) const {
    const auto found = rects.find({shot, name});
    return found == rects.end() ? QRect() : found->second;
  }
};

Shots readShots(const QString& folder) {
  Shots shots;
  for (const char* name :
       {"login", "code", "alert", "home", "syncing", "syncing-later", "profile"}) {
    shots.images[name] = QImage(QDir(folder).filePath(QString(name) + ".png"));
  }
  QFile file(QDir(folder).filePath("geometry.txt"));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return shots;
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QStringList fields = in.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() == 3 && fields[0] == "colour") {
      shots.colours[fields[1]] = QColor(fields[2]);
    } else if (fields.size() == 6) {
      shots.rects[{fields[0], fields[1]}] =
          QRect(fields[2].toInt(), fields[3].toInt(), fields[4].toInt(), fields[5].toInt());
    }
  }
  return shots;
}

// The colour `over` shows as when drawn on `base`.
QColor blended(const QColor& over, const QColor& base) {
  const double a = over.alphaF();
  return QColor::fromRgbF(over.redF() * a + base.redF() * (1 - a),
                          over.greenF() * a + base.greenF() * (1 - a),
                          over.blueF() * a + base.blueF() * (1 - a));
}

bool isInk(const QImage& image, int x, int y, const QColor& background) {
  return colourDistance(image.pixelColor(x, y), background) > 64;
}

// The first and last rows inside `frame` that hold ink against `background`; {-1, -1} when none.
std::pair<int, int> inkRows(const QImage& image, const QRect& frame, const QColor& background) {
  std::pair<int, int> rows{-1, -1};
  for (int y = frame.top(); y <= frame.bottom(); ++y) {
    for (int x = frame.left(); x <= frame.right(); ++x) {
      if (!isInk(image, x, y, background)) continue;
      if (rows.first < 0) rows.first = y;
      rows.second = y;
      break;
    }
  }
  return rows;
}

// The bands of consecutive rows inside `frame` that hold ink: one per line of text.
int inkBands(const QImage& image, const QRect& frame, const QColor& background) {
  int bands = 0;
  bool inBand = false;
  for (int y = frame.top(); y <= frame.bottom(); ++y) {
    bool ink = false;
    for (int x = frame.left(); x <= frame.right() && !ink; ++x) ink = isInk(image, x, y, background);
    if (ink && !inBand) ++bands;
    inBand = ink;
  }
  return bands;
}

// Twice the distance between the centres of `rows` and of `bar` (0: centred; 1: off by
// half a pixel, which an odd difference in height leaves).
int centreOffset(std::pair<int, int> rows, const QRect& bar) {
  return std::abs((rows.first + rows.second) - (bar.top() + bar.bottom()));
}

// Runs the window shots probe under xvfb-run on a screen of `screen` ("<w>x<h>x<depth>") with
// `arguments` after the folder; fails unless it exits 0. The probe, xvfb-run and the window
// manager get a world of their own in `world` (openbox writes its log to the cache folder).
void runProbe(const QTemporaryDir& world, const QString& folder, const QString& screen,
              const QStringList& arguments = {}) {
  const QString xvfbRun = QStandardPaths::findExecutable("xvfb-run");
  ASSERT_FALSE(xvfbRun.isEmpty());
  QProcessEnvironment env = testing::freshHome(world);
  env.insert("QT_QPA_PLATFORM", "xcb");
  QProcess probe;
  probe.setProcessEnvironment(env);
  probe.start(xvfbRun, QStringList{"-a", "-s", "-screen 0 " + screen,
                                   SHELL_WINDOW_SHOTS_PROBE_EXE, folder} +
                           arguments);
  ASSERT_TRUE(probe.waitForFinished(240'000));
  const QString output = QString::fromUtf8(probe.readAllStandardOutput());
  ASSERT_EQ(probe.exitCode(), 0) << output.toStdString();
}

TEST(WindowShotsTest, TheWindowsANewUserMeetsLookRightOnARealXServer) {
  if (QStandardPaths::findExecutable("xvfb-run").isEmpty()) GTEST_SKIP() << "no xvfb-run";
  QTemporaryDir dir;
  QTemporaryDir world;
  ASSERT_TRUE(dir.isValid() && world.isValid());
  ASSERT_NO_FATAL_FAILURE(runProbe(world, dir.path(), "1920x1080x24"));
  const Shots shots = readShots(dir.path());
  for (const auto& [name, image] : shots.images) ASSERT_FALSE(image.isNull()) << name.toStdString();

  // Rounded bordered buttons and the text areas: the border runs along every corner's arc,
  // also beside the code field's pasted code, which overflows it.
  struct Corner {
    const char* shot;
    const char* name;
    int radius;
  };
  for (const Corner& c : {Corner{"login", "login-button", 8}, Corner{"code", "code", 8},
                          Corner{"home", "note", 12}, Corner{"profile", "copy-button", 8}}) {
    SCOPED_TRACE(std::string(c.shot) + " " + c.name);
    const QImage& image = shots.images.at(c.shot);
    const QRect frame = shots.rect(c.shot, c.name);
    ASSERT_FALSE(frame.isEmpty());
    const QColor border = image.pixelColor(frame.center().x(), frame.top());
    const auto gaps = cornerArcGaps(image, frame, c.radius, border);
    EXPECT_TRUE(gaps.empty()) << gaps.size() << " points of the corners' arcs lack the border";
  }

  // The note's placeholder: in the palette's placeholder colour, not the text's. The first
  // columns, where the caret may stand, are left out.
  {
    const QImage& image = shots.images.at("home");
    const QRect note = shots.rect("home", "note");
    const QColor base = shots.colours.at("base");
    const QColor expected = blended(shots.colours.at("placeholder"), base);
    const QRect words(note.left() + 12, note.top() + 2, 140, 24);
    int darkest = 3 * 255;
    QColor darkestColour;
    for (int y = words.top(); y <= words.bottom(); ++y) {
      for (int x = words.left(); x <= words.right(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() + c.green() + c.blue() < darkest) {
          darkest = c.red() + c.green() + c.blue();
          darkestColour = c;
        }
      }
    }
    ASSERT_GT(colourDistance(darkestColour, base), 32) << "no placeholder";
    EXPECT_LE(colourDistance(darkestColour, expected), 32)
        << "placeholder drawn in " << darkestColour.name().toStdString() << ", its colour is "
        << expected.name().toStdString();
  }

  // Fixed-size toolbar entries sit centred on the bar, whole: the separator, which fills its
  // height, and the busy indicator while a sync runs, whose round edge may leave its first or
  // last row without ink.
  struct Entry {
    const char* shot;
    const char* name;
    int blankRows;
  };
  for (const auto& [shot, name, blankRows] :
       {Entry{"home", "separator", 0}, Entry{"syncing", "spinner", 1}}) {
    SCOPED_TRACE(std::string(shot) + " " + name);
    const QImage& image = shots.images.at(shot);
    const QRect bar = shots.rect(shot, "bar");
    const QRect entry = shots.rect(shot, name);
    ASSERT_FALSE(bar.isEmpty());
    ASSERT_FALSE(entry.isEmpty());
    const QColor background = image.pixelColor(bar.left() + 1, bar.bottom());
    const auto rows = inkRows(image, QRect(entry.left(), bar.top(), entry.width(), bar.height()),
                              background);
    ASSERT_GE(rows.first, 0) << "nothing drawn";
    EXPECT_LE(centreOffset(rows, bar), 1)
        << "rows " << rows.first << ".." << rows.second << " in a bar " << bar.top() << ".."
        << bar.bottom();
    EXPECT_TRUE(bar.contains(entry)) << "cut off by the bar";
    EXPECT_GE(rows.first, entry.top());
    EXPECT_LE(rows.second, entry.bottom());
    EXPECT_GE(rows.second - rows.first + 1, entry.height() - blankRows) << "cut off by the bar";
  }

  // The busy indicator turns while it is shown.
  {
    const QRect spinner = shots.rect("syncing", "spinner");
    ASSERT_EQ(shots.rect("syncing-later", "spinner"), spinner);
    EXPECT_NE(shots.images.at("syncing").copy(spinner),
              shots.images.at("syncing-later").copy(spinner));
  }

  // The pairing code: all 64 digits on three lines inside the code's frame.
  {
    const QImage& image = shots.images.at("profile");
    const QRect code = shots.rect("profile", "code");
    ASSERT_FALSE(code.isEmpty());
    EXPECT_EQ(inkBands(image, code, image.pixelColor(code.topLeft())), 3);
  }
}

// On the commonest laptop screen, 1366 x 768, under a window manager that frames the windows:
// the login window (smaller than the screen) and the home window (1200 x 800 without its
// chrome and frame, higher than the screen) open with their whole frames on the screen. The
// home window keeps its width and its place across and is as high as the screen lets it be.
TEST(WindowShotsTest, TheLoginAndHomeWindowsOpenWholeOnALaptopScreen) {
  if (QStandardPaths::findExecutable("xvfb-run").isEmpty()) GTEST_SKIP() << "no xvfb-run";
  if (QStandardPaths::findExecutable("openbox").isEmpty()) GTEST_SKIP() << "no openbox";
  QTemporaryDir dir;
  QTemporaryDir world;
  ASSERT_TRUE(dir.isValid() && world.isValid());
  ASSERT_NO_FATAL_FAILURE(runProbe(world, dir.path(), "1366x768x24", {"--window-manager"}));
  const Shots shots = readShots(dir.path());
  const QRect area = shots.rect("frames", "area");
  ASSERT_EQ(area, QRect(0, 0, 1366, 768));
  for (const char* window : {"login", "home"}) {
    SCOPED_TRACE(window);
    const QRect frame = shots.rect("frames", window);
    const QRect client = shots.rect("frames", QString(window) + "-client");
    ASSERT_FALSE(client.isEmpty());
    EXPECT_TRUE(frame.contains(client) && frame.height() > client.height())
        << "not framed by the window manager";
    EXPECT_TRUE(area.contains(frame))
        << "frame at " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
        << frame.height();
  }
  const QRect home = shots.rect("frames", "home");
  const QRect homeClient = shots.rect("frames", "home-client");
  EXPECT_EQ(homeClient.width(), 1200);
  EXPECT_EQ(home.x(), (1366 - 1200) / 2) << "the place across that the core gave it";
  EXPECT_EQ(home.height(), 768);
}

}  // namespace
}  // namespace shell
