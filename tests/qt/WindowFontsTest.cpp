// The window's fonts where the preferred faces are missing: each case starts
// a child process whose fontconfig knows only the faces of one folder, and
// reads back the face that Qt actually chose for the window and the labels.

#include "WindowFonts.h"
#include "TempDir.h"

#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using bytecarve::test::TempDir;

namespace {

// The folders that hold font files: the faces unpacked for these tests into
// the build folder (fetch_test_fonts.sh, run as the tests' fixture), then
// "fonts" in each XDG data folder (the faces the package lists install).
std::vector<fs::path> FontFolders() {
    std::vector<fs::path> folders{fs::path(TEST_FONTS_DIR) / "usr/share/fonts"};
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::stringstream dirs(dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share");
    for (std::string dir; std::getline(dirs, dir, ':');)
        folders.push_back(fs::path(dir) / "fonts");
    return folders;
}

// The font files a case names: a file name stands for the first file of that
// name in the font folders, a name ending in "/" for every file of the first
// folder of that name. Empty when there is none.
std::vector<fs::path> FindFontFiles(const std::string& name) {
    const bool wholeFolder = name.ends_with('/');
    const fs::path wanted = wholeFolder ? fs::path(name).parent_path() : fs::path(name);
    for (const fs::path& folder : FontFolders()) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            if (it->path().filename() != wanted)
                continue;
            if (!wholeFolder)
                return {it->path()};
            std::vector<fs::path> files;
            for (const fs::directory_entry& entry : fs::directory_iterator(it->path()))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            return files;
        }
    }
    return {};
}

// A fontconfig setup that lists one folder holding copies of the given font
// files, and nothing else: no other folder, no aliases.
std::string MakeFontSetup(const TempDir& dir, const std::vector<fs::path>& fonts) {
    fs::create_directory(dir.Path("fonts"));
    for (const fs::path& font : fonts)
        fs::copy_file(font, fs::path(dir.Path("fonts")) / font.filename());
    const std::string config = dir.Path("fonts.conf");
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" << dir.Path("fonts")
                          << "</dir>\n  <cachedir>" << dir.Path("cache")
                          << "</cachedir>\n</fontconfig>\n";
    return config;
}

struct ChosenFaces {
    std::string window;
    std::string label;
    std::string labelDrawing; // "bitmap" when black and white only, else "smooth"
};

// How a caption comes out in the label font: "bitmap" when every pixel is
// either the text's colour or the background's, "smooth" when there are
// shades between them.
QByteArray LabelDrawing() {
    QImage image(200, 24, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(bytecarve::LabelFont());
    painter.setPen(Qt::black);
    painter.drawText(2, 18, QStringLiteral(u"下面两个填空填一个即可 0x"));
    painter.end();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QRgb pixel = image.pixel(x, y);
                pixel != qRgb(0, 0, 0) && pixel != qRgb(255, 255, 255))
                return "smooth";
    return "bitmap";
}

// In a child process under the given fontconfig setup: the faces Qt picks
// for the two fonts, as QFontInfo reports them.
ChosenFaces FacesChosenUnder(const std::string& fontConfig) {
    std::array<int, 2> channel;
    if (pipe(channel.data()) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        setenv("FONTCONFIG_FILE", fontConfig.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        int argc = 1;
        char name[] = "WindowFontsTest";
        char* argv[] = {name, nullptr};
        QApplication application(argc, argv);
        const QByteArray answer = QFontInfo(bytecarve::WindowFont()).family().toUtf8() + '\n' +
                                  QFontInfo(bytecarve::LabelFont()).family().toUtf8() + '\n' +
                                  LabelDrawing() + '\n';
        const bool sent = write(channel[1], answer.constData(), std::size_t(answer.size())) ==
                          ssize_t(answer.size());
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, std::size_t(n));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    std::istringstream lines(answer);
    ChosenFaces faces;
    std::getline(lines, faces.window);
    std::getline(lines, faces.label);
    std::getline(lines, faces.labelDrawing);
    return faces;
}

struct FontCase {
    const char* name;
    std::vector<std::string> files; // copied into the only font folder (see FindFontFiles)
    const char* window;             // face expected for the window's text
    const char* label;              // and for the Chinese captions
    const char* labelDrawing;       // and how the captions come out
};

const FontCase kCases[] = {
    // Neither MS Sans Serif nor DejaVu Sans, nor any Song face: the one
    // face there is serves both.
    {"one text face", {"DejaVuSerif.ttf"}, "DejaVu Serif", "DejaVu Serif", "smooth"},
    // The Song face draws the captions from its own 14-pixel bitmaps.
    {"the Song face", {"uming.ttc", "DejaVuSans.ttf"}, "DejaVu Sans", "AR PL UMing CN", "bitmap"},
    // A Chinese face that is not a Song face still writes the captions.
    {"one Chinese face", {"wqy-zenhei.ttc"}, "WenQuanYi Zen Hei", "WenQuanYi Zen Hei", "smooth"},
    // Without aliases, a font with no face named at all comes out in the
    // dingbat face; the system face leads to the text face instead.
    {"dingbats beside a text face",
     {"D050000L.otf", "DejaVuSerif.ttf"},
     "DejaVu Serif",
     "DejaVu Serif",
     "smooth"},
    {"dingbats beside a text face and a Chinese face",
     {"D050000L.otf", "DejaVuSerif.ttf", "wqy-zenhei.ttc"},
     "DejaVu Serif",
     "WenQuanYi Zen Hei",
     "smooth"},
    // URW's base-35 faces alone, without the aliases their package installs:
    // the system face the matcher offers is the dingbat face, and the
    // fallback goes on to a face of the Latin writing system that writes the
    // captions; no face writes Chinese, so the labels take that face too.
    {"only URW base-35, no aliases", {"urw-base35/"}, "C059", "C059", "smooth"},
};

void PrintTo(const FontCase& c, std::ostream* out) {
    *out << c.name;
}

class WindowFontsTest : public testing::TestWithParam<FontCase> {};

TEST_P(WindowFontsTest, ChosenFaceIsARealTextFace) {
    const FontCase& c = GetParam();
    std::vector<fs::path> fonts;
    for (const std::string& file : c.files) {
        const std::vector<fs::path> found = FindFontFiles(file);
        ASSERT_FALSE(found.empty())
            << file << " is in no font folder: install the package lists (make deps), and run "
            << "the tests through ctest, whose fixture unpacks the test-only faces into "
            << TEST_FONTS_DIR;
        fonts.insert(fonts.end(), found.begin(), found.end());
    }
    TempDir dir;
    const ChosenFaces faces = FacesChosenUnder(MakeFontSetup(dir, fonts));
    EXPECT_EQ(faces.window, c.window);
    EXPECT_EQ(faces.label, c.label);
    EXPECT_EQ(faces.labelDrawing, c.labelDrawing);
}

INSTANTIATE_TEST_SUITE_P(FontSetups, WindowFontsTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FontCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace
