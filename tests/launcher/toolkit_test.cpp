// The toolkit layer's shared rules, the desktop scale, the terminal's bar,
// and the launcher's progress scale.
#include "platform/ui/toolkit.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "launcher/form1.h"
#include "platform/ui/fltk_backend.h"
#include "platform/ui/scripted_backend.h"
#include "platform/ui/terminal_backend.h"

namespace pressor::ui {
namespace {

// A pair "&&" stands for one literal ampersand and gives no letter. In "&&&X" the first two make
// "&" and the third marks X, so the letter is 'x', in lower case, and "&X" is shown. A single
// ampersand at the end marks nothing and is dropped. Letter 0 means the caption has no
// accelerator.
TEST(Accelerator, LetterAfterSingleAmpersand) {
  struct Case {
    const char* caption;
    char letter;
    const char* shown;
  } cases[] = {
      {"O&k", 'k', "Ok"},     {"Can&cel", 'c', "Cancel"},
      {"&Skip", 's', "Skip"}, {"A && B", 0, "A & B"},
      {"&&&X", 'x', "&X"},    {"End&", 0, "End"},
      {"Abbr", 0, "Abbr"},    {"", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AcceleratorOf(c.caption), c.letter) << c.caption;
    EXPECT_EQ(StripAccelerator(c.caption), c.shown) << c.caption;
  }
}

class TwoButtons : public TForm {
 public:
  // Start is the default button, so a plain Enter reaches it. Stop has no cancel role despite its
  // caption, which is why Escape finds no button.
  explicit TwoButtons(TApplication& app) : TForm(app) {
    Start.SetCaption("O&k");
    Start.Default = true;
    Start.OnClick = [this] { ++startClicks; };
    Stop.SetCaption("Can&cel");
    Stop.OnClick = [this] { ++stopClicks; };
  }
  TButton Start{*this, "Start"};
  TButton Stop{*this, "Stop"};
  int startClicks = 0, stopClicks = 0;
};

TEST(Form, KeysReachEnabledButtonsOnly) {
  TApplication app(std::make_unique<ScriptedBackend>());
  auto& form = app.CreateForm<TwoButtons>();
  EXPECT_TRUE(form.KeyEnter());            // the default button
  EXPECT_TRUE(form.KeyEnter(&form.Stop));  // the focused one
  EXPECT_FALSE(form.KeyEscape());          // no cancel button
  // The upper-case key must match the lower-case letter taken from "Can&cel".
  EXPECT_TRUE(form.KeyAccelerator('C'));
  EXPECT_FALSE(form.KeyAccelerator('x'));
  // Start was clicked once, by the plain Enter. Stop was clicked twice, by Enter with the focus on
  // it and by its accelerator; the two refused keys added nothing.
  EXPECT_EQ(form.startClicks, 1);
  EXPECT_EQ(form.stopClicks, 2);

  form.Start.SetEnabled(false);
  form.Stop.SetEnabled(false);
  EXPECT_FALSE(form.KeyEnter());
  EXPECT_FALSE(form.KeyEnter(&form.Stop));
  EXPECT_FALSE(form.KeyAccelerator('k'));
  // Click() called directly must respect the disabled state as well, so the count stays at 1.
  form.Start.Click();
  EXPECT_EQ(form.startClicks, 1);
}

TEST(Application, ClosingTheMainFormBeforeRunShowsNothing) {
  auto backend = std::make_unique<ScriptedBackend>();
  // The pointer is taken before the move, because the application owns the back end from then on.
  // It stays valid as long as app lives.
  ScriptedBackend* b = backend.get();
  TApplication app(std::move(backend));
  bool destroyed = false;
  auto& form = app.CreateForm<TwoButtons>();
  form.OnDestroy = [&] { destroyed = true; };
  form.Close();
  EXPECT_TRUE(app.Terminated());
  // The close came first, so Run must return without showing the form but still has to fire
  // OnDestroy. An empty log shows that the back end was not asked for anything.
  app.Run();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(b->Shown(), nullptr);
  EXPECT_TRUE(b->Log.empty());
}

// The first setting with a usable value wins, and a null setting is skipped. The resources give
// dots per inch, with 96 as scale 1: 144 / 96 = 1.5. In the second row the 1.5 beats both later
// settings, which would give 2. "NotXft.dpi" must not match by its ending, and values out of
// range, such as 100 or 9999 / 96, fall through to 1.0.
TEST(DesktopScale, SettingsInOrder) {
  struct Case {
    const char* pressor;
    const char* gdk;
    const char* resources;
    double scale;
  } cases[] = {
      {nullptr, nullptr, nullptr, 1.0},
      {"1.5", "2", "Xft.dpi:\t192\n", 1.5},
      {nullptr, "2", "Xft.dpi:\t144\n", 2.0},
      {nullptr, nullptr, "Xcursor.size:\t24\nXft.dpi:\t144\n", 1.5},
      {nullptr, nullptr, "NotXft.dpi:\t144\n", 1.0},
      {"abc", "0", "Xft.dpi:\t9999\n", 1.0},  // nothing sensible
      {"100", nullptr, nullptr, 1.0},
  };
  // Null settings are printed as "-", since a null char pointer must not be streamed.
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(DesktopScale(c.pressor, c.gdk, c.resources), c.scale)
        << (c.pressor ? c.pressor : "-") << " " << (c.gdk ? c.gdk : "-") << " "
        << (c.resources ? c.resources : "-");
}

// Reads what the back end wrote so far.
std::string Drain(int fd) {
  std::string out;
  char buffer[4096];
  // The zero timeout makes poll report only what is already there. The tests keep the write end
  // open, so a read on the empty pipe would block.
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 0) > 0) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A closed pipe also counts as ready, so without this break the loop would never end.
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

TEST(TerminalBackend, BarCellsFollowTheRectangles) {
  // The back end reads from in[0] and writes to out[1]; the test types into in[1] and reads the
  // screen from out[0].
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  {
    TApplication app(std::make_unique<TerminalBackend>(in[0], out[1]));
    auto& form = app.CreateForm<TwoButtons>();
    form.SetCaption("Title");
    form.Stop.SetEnabled(false);
    app.GetBackend().ShowForm(form);
    // The disabled Stop button is left out of the list of keys.
    EXPECT_EQ(Drain(out[0]), "== Title ==\n  [Enter] Ok\n");

    form.Canvas.Rectangle(23, 50, 304, 65);  // frame: cells 2 to 29
    form.Canvas.BrushColor = 0x000080;
    form.Canvas.Rectangle(24, 50, 163, 65);  // x = 163: cells 2 to 15
    // Both rectangles come out as a single line: the frame gives 28 cells, and the fill covers the
    // first 14 of them.
    app.ProcessMessages();
    EXPECT_EQ(Drain(out[0]), "  [" + std::string(14, '#') + std::string(14, '.') + "]\n");

    // Both bytes are in the pipe before the wait, so one call can handle them. The newline acts as
    // Enter and presses Start.
    ASSERT_EQ(::write(in[1], "c", 1), 1);  // disabled: nothing
    ASSERT_EQ(::write(in[1], "\n", 1), 1);
    app.WaitMessages(std::chrono::milliseconds(100));
    EXPECT_EQ(form.startClicks, 1);
    EXPECT_EQ(form.stopClicks, 0);
  }
  // The block above has ended, so the back end is gone before its descriptors are closed.
  for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
}

}  // namespace
}  // namespace pressor::ui

namespace pressor::launcher {
namespace {

// The rows fit 23 + round(count * 140 / divisor). For the small file the divisor is the span: 904
// * 140 / 900 = 140.6, which gives 141 and x = 164. An empty span counts as 1 rather than dividing
// by zero: 4 * 140 + 23 = 583. Exact halves go to the even number, so 0.5 gives 23, where rounding
// halves up would give 24.
TEST(ProgressX, ScaleRoundingAndSmallFiles) {
  struct Case {
    const char* name;
    int32_t count, start, end, x;
  } cases[] = {
      {"BigLauncherAfterCopy", 1861495, 186637, 2048128, 163},
      {"BigLauncherLastDrawn", 3725411, 186637, 2048128, 303},
      {"BigLauncherFirstUndrawn", 3732911, 186637, 2048128, 304},
      {"HalfGoesToEvenDown", 1, 0, 185280, 23},  // 0.5 -> 0
      {"HalfGoesToEvenUp", 3, 0, 185280, 25},    // 1.5 -> 2
      {"SmallFileUsesSpan", 904, 100, 1000, 164},
      {"EmptySpan", 4, 500, 500, 583},
      {"Start", 0, 186637, 2048128, 23},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressX(c.count, c.start, c.end), c.x) << c.name;
}

TEST(TempFileList, TwentySixNamesInOrder) {
  const std::vector<std::string>& list = TempFileList();
  ASSERT_EQ(list.size(), 26u);
  EXPECT_EQ(list[0], "C:\\temp\\zdata1.dsk");
  EXPECT_EQ(list[3], "C:\\temp\\qorlst.dat");
  // Thirteen bitmaps fill places 4 to 16, so qor.mid follows at 17. The order is part of what is
  // checked.
  for (int i = 0; i <= 12; ++i)
    EXPECT_EQ(list[4 + i], "C:\\temp\\qor" + std::to_string(i) + ".bmp");
  EXPECT_EQ(list[17], "C:\\temp\\qor.mid");
  EXPECT_EQ(list[22], "C:\\temp\\setup.inf");
  EXPECT_EQ(list[23], "C:\\temp\\qor_s16.exe");
  EXPECT_EQ(list[24], "C:\\temp\\qor_s32.exe");
  EXPECT_EQ(list[25], "C:\\temp\\qor_uxx.ex_");
  // qor.dat must stay off this list.
  EXPECT_EQ(std::count(list.begin(), list.end(), "C:\\temp\\qor.dat"), 0);
}

}  // namespace
}  // namespace pressor::launcher
