// Helpers for the window tests: a shown window, error boxes and questions caught
// instead of shown, pane lines, and small JPEG files written with libjpeg.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "../TestUtil.h"
#include "app/Unit1.h"

// A window over a temporary program folder, shown and active.
struct TShownForm {
    TTempDir Dir;
    TForm1 Form{Dir.Path()};
    TShownForm()
    {
        Form.show();
        QApplication::setActiveWindow(&Form);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&Form));
    }
};

// The "More Options" control of the row with settings key Key, as a T; null
// when there is none.
template <class T>
T* MoreControl(const TForm1& Form, const char* Key)
{
    for (QWidget* control : Form.MoreControls)
        if (control && control->objectName() == QLatin1String(Key))
            return qobject_cast<T*>(control);
    return nullptr;
}

// While alive, error boxes are recorded here instead of shown. Outside of one,
// an error box fails the test (the test main sets that up).
class TErrorBoxes {
public:
    TErrorBoxes()
    {
        TForm1::ErrorBox = [this](const std::string& text) { Texts.push_back(text); };
    }
    ~TErrorBoxes() { TForm1::ErrorBox = UnexpectedErrorBox; }
    TErrorBoxes(const TErrorBoxes&) = delete;
    TErrorBoxes& operator=(const TErrorBoxes&) = delete;

    static void UnexpectedErrorBox(const std::string& text)
    {
        ADD_FAILURE() << "unexpected error box: " << text;
    }

    std::vector<std::string> Texts;
};

// While alive, every question is recorded and answered with Answer instead of
// shown. Outside of one, a question fails the test and is answered No.
class TQuestionBoxes {
public:
    explicit TQuestionBoxes(bool Answer)
    {
        TForm1::QuestionBox = [this, Answer](const std::string& text) {
            Texts.push_back(text);
            return Answer;
        };
    }
    ~TQuestionBoxes() { TForm1::QuestionBox = UnexpectedQuestionBox; }
    TQuestionBoxes(const TQuestionBoxes&) = delete;
    TQuestionBoxes& operator=(const TQuestionBoxes&) = delete;

    static bool UnexpectedQuestionBox(const std::string& text)
    {
        ADD_FAILURE() << "unexpected question: " << text;
        return false;
    }

    std::vector<std::string> Texts;
};

// Waits until the run the window has on its worker has ended and its last
// report is shown. The limit only keeps a broken run from hanging the tests.
inline ::testing::AssertionResult RunEnds(TForm1& Form)
{
    if (QTest::qWaitFor([&] { return !Form.Running(); }, 300000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the run did not end";
}

// Clicks Go! and waits until the run has ended.
inline ::testing::AssertionResult RunToTheEnd(TForm1& Form)
{
    QTest::mouseClick(Form.Button4, Qt::LeftButton);
    return RunEnds(Form);
}

// The lines of a pane; every line the window appends ends with a break.
inline std::vector<std::string> PaneLines(const QPlainTextEdit* Memo)
{
    std::vector<std::string> lines;
    const std::string text = Memo->toPlainText().toStdString();
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// A Width x Height colour JPEG file.
inline void WriteTestJpeg(const std::string& Path, int Width, int Height)
{
    FILE* out = std::fopen(Path.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot write " + Path);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = JDIMENSION(Width);
    cinfo.image_height = JDIMENSION(Height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(size_t(Width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < Width; ++x) {
            row[size_t(x) * 3] = JSAMPLE(x * 255 / Width);
            row[size_t(x) * 3 + 1] = JSAMPLE(cinfo.next_scanline * 255 / cinfo.image_height);
            row[size_t(x) * 3 + 2] = 128;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(out);
}

// Width and height from a JPEG file's header; {0, 0} when it has none.
inline std::pair<int, int> JpegSize(const std::string& Path)
{
    FILE* in = std::fopen(Path.c_str(), "rb");
    if (!in) return {0, 0};
    // libjpeg's own error handler ends the process: look before handing it over.
    unsigned char soi[2] = {0, 0};
    if (std::fread(soi, 1, 2, in) != 2 || soi[0] != 0xFF || soi[1] != 0xD8) {
        std::fclose(in);
        return {0, 0};
    }
    std::rewind(in);
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, in);
    std::pair<int, int> size{0, 0};
    if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK)
        size = {int(cinfo.image_width), int(cinfo.image_height)};
    jpeg_destroy_decompress(&cinfo);
    std::fclose(in);
    return size;
}
