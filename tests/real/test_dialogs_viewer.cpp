// The picture viewer in real WebKit: three pictures paged with real Right and Left keys and
// real clicks on the paging buttons; the temporary picture file is rewritten for each one
// and the page shows it again under the same path.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fstream>
#include <iterator>

#include "base/Base64.h"
#include "pages/DetailDlg.h"
#include "pages/MessageDlg.h"
#include "test_dialogs_support.h"

namespace dialogtest {
namespace {

// Runs the modal message dialog and drives it from a list of steps, pairing an action with a
// condition to wait for; either may be left out. Solid-colour JPEGs are built in memory and handed
// over as Base64 text, then checked in two places: the page's DOM and the bytes of the temporary
// file. The steps have to be in place before DoModal, which blocks until a key closes the dialog;
// the checks after it read the end state. The second test drives a page without pictures the same
// way.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A JPEG of one colour and the given size, as the paper would carry it.
std::string Jpeg(int width, int height, guint32 rgba) {
  // FALSE leaves out the alpha channel, so the last byte of rgba has no effect: 0xcc2222ff fills
  // with red cc, green 22, blue 22.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, rgba);
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  bool ok = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", &error, "quality", "90", nullptr);
  g_object_unref(pixbuf);
  if (!ok) {
    // A failed encode marks the test failed but does not stop it; the caller goes on with an empty
    // string.
    ADD_FAILURE() << (error ? error->message : "jpeg");
    if (error) g_error_free(error);
    return {};
  }
  // The length is passed explicitly because JPEG data contains zero bytes, which would cut a C
  // string short.
  std::string bytes(buffer, size);
  g_free(buffer);
  return bytes;
}

std::string Base64(const std::string& bytes) {
  std::string out;
  EXPECT_TRUE(Base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out));
  return out;
}

class ViewerTest : public DialogsFixture {};

TEST_F(ViewerTest, ThreePicturesPageByRealKeysAndClicks) {
  const int widths[3] = {40, 64, 96};
  const std::string pictures[3] = {Jpeg(40, 30, 0xcc2222ff), Jpeg(64, 48, 0x22aa44ff),
                                   Jpeg(96, 24, 0x2255ccff)};
  const std::string file = Path("res/papertemp.jpg");

  CMessageDlg dlg(m_app->Pages(), 103, "kantu.html", nullptr, true);
  for (const std::string& p : pictures) dlg.m_arrImages.push_back(Base64(p));

  // What the page shows: the picture's width, the load count in its address, the buttons.
  auto shows = [&](int index, int version, bool upEnabled, bool downEnabled) {
    return True(dlg, "(function(){var p=document.getElementById('picture');"
                     "return p.complete && !p.hidden && p.naturalWidth===" +
                         std::to_string(widths[index]) + " && p.src.endsWith('/papertemp.jpg?v=" +
                         std::to_string(version) + "') && document.getElementById('PageUp').disabled===" +
                         (upEnabled ? "false" : "true") +
                         " && document.getElementById('PageDown').disabled===" +
                         (downEnabled ? "false" : "true") + ";})()") &&
           ReadBytes(file) == pictures[index];
  };
  gint64 waitedFrom = 0;
  auto waitQuietly = [&](int ms) {
    return [&, ms] { return g_get_monotonic_time() - waitedFrom > ms * 1000; };
  };

  StepDriver steps(*m_platform, dlg);
  steps.Add("first picture shown", nullptr, [&] { return shows(0, 1, false, true); });
  steps.Add("focus", [&] { FocusDialog(dlg); }, [&] { return DialogActive(dlg); });
  steps.Add("Right", [&] { Xdotool("key Right"); }, [&] { return shows(1, 2, true, true); });
  steps.Add("Right to the last", [&] { Xdotool("key Right"); }, [&] { return shows(2, 3, true, false); });
  steps.Add("Right at the last does nothing",
            [&] {
              waitedFrom = g_get_monotonic_time();
              Xdotool("key Right");
            },
            waitQuietly(700));
  steps.Add("still the last", nullptr, [&] { return shows(2, 3, true, false); }, 100);
  steps.Add("click PageUp", [&] { EXPECT_TRUE(ClickElement(dlg, "PageUp")); },
            [&] { return shows(1, 4, true, true); });
  steps.Add("Left to the first", [&] { Xdotool("key Left"); }, [&] { return shows(0, 5, false, true); });
  steps.Add("click PageDown", [&] { EXPECT_TRUE(ClickElement(dlg, "PageDown")); },
            [&] { return shows(1, 6, true, true); });
  steps.Add("Y closes", [&] { Xdotool("key y"); }, nullptr);
  steps.Start();

  EXPECT_EQ(dlg.DoModal(), platform::IDOK) << "stopped at: " << steps.Current();
  EXPECT_TRUE(steps.Finished());
  EXPECT_EQ(dlg.m_nCurImage, 1);
  EXPECT_EQ(ReadBytes(file), pictures[1]);  // the file outlives the dialog
  EXPECT_FALSE(std::filesystem::exists(Path("res/log.txt"))) << ReadBytes(Path("res/log.txt"));
}

TEST_F(ViewerTest, ANoticePageAnswersNWithCancelAndCoversTheScreen) {
  CMessageDlg dlg(m_app->Pages(), 103, "jiaojuan_ye_no.html", nullptr, true);
  platform::Size screen = m_platform->GetScreenSize();
  int width = 0, height = 0;
  StepDriver steps(*m_platform, dlg);
  steps.Add("loaded", nullptr, [&] {
    return True(dlg, "document.readyState==='complete' && "
                     "document.getElementById('PageUp').disabled && "
                     "document.getElementById('PageDown').disabled");
  });
  steps.Add("focus", [&] { FocusDialog(dlg); }, [&] { return DialogActive(dlg); });
  steps.Add("size", [&] {
    gtk_window_get_size(platform::gtk::ToplevelOf(dlg.Dialog()), &width, &height);
  }, nullptr);
  steps.Add("N cancels", [&] { Xdotool("key n"); }, nullptr);
  steps.Start();
  EXPECT_EQ(dlg.DoModal(), platform::IDCANCEL) << "stopped at: " << steps.Current();
  EXPECT_TRUE(steps.Finished());
  EXPECT_EQ(width, screen.cx);
  EXPECT_EQ(height, screen.cy);
}

// A picture file that cannot be written (here a folder stands in its place, which no write
// can replace, even as root): the picture still shows, from memory, and the log says why.
TEST_F(ViewerTest, APictureThatCannotBeWrittenStillShows) {
  const std::string file = Path("res/papertemp.jpg");
  std::filesystem::create_directories(file);
  CMessageDlg dlg(m_app->Pages(), 103, "kantu.html", nullptr, true);
  dlg.m_arrImages = {Base64(Jpeg(72, 36, 0x2255ccff))};
  StepDriver steps(*m_platform, dlg);
  steps.Add("picture shown", nullptr, [&] {
    return True(dlg, "(function(){var p=document.getElementById('picture');"
                     "return p.complete && !p.hidden && p.naturalWidth===72 && "
                     "p.src.startsWith('data:image/jpeg;base64,');})()");
  });
  steps.Add("focus", [&] { FocusDialog(dlg); }, [&] { return DialogActive(dlg); });
  steps.Add("Y closes", [&] { Xdotool("key y"); }, nullptr);
  steps.Add("closed by the key", nullptr, [] { return false; }, 5000);
  steps.Start();
  EXPECT_EQ(dlg.DoModal(), platform::IDOK) << "stopped at: " << steps.Current();
  EXPECT_TRUE(std::filesystem::is_directory(file));
  EXPECT_NE(ReadBytes(Path("res/log.txt")).find("papertemp.jpg: Is a directory; the picture is shown from memory"),
            std::string::npos)
      << ReadBytes(Path("res/log.txt"));
}

// Escape closes the candidate details as their Cancel, as a dialog on the desktop closes.
TEST_F(ViewerTest, TheCandidateDetailsCloseWithARealEscape) {
  CDetailDlg dlg(m_app->Pages(), 138, "detail.html", nullptr);
  StepDriver steps(*m_platform, dlg);
  steps.Add("loaded", nullptr, [&] {
    return True(dlg, "document.readyState==='complete' && document.getElementById('ButtonCancel')");
  });
  steps.Add("focus", [&] { FocusDialog(dlg); }, [&] { return DialogActive(dlg); });
  steps.Add("Escape cancels", [&] { Xdotool("key Escape"); }, nullptr);
  // Ended by the key, the run never gets here; otherwise this step fails it after 5 s.
  steps.Add("closed by the key", nullptr, [] { return false; }, 5000);
  steps.Start();
  EXPECT_EQ(dlg.DoModal(), platform::IDCANCEL) << "stopped at: " << steps.Current();
}

}  // namespace
}  // namespace dialogtest
