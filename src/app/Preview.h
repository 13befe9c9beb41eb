// The preview beside the panes: one picture of the source folder at the target
// size, stamped exactly as the run would stamp it, worked out on a thread of its
// own from the engine's own steps; below it the target size and the kind of
// resize. A click on the logo in it takes that logo pixel's colour as the key.
// After a run it can show the picture as saved instead.
#pragma once

#include <QImage>
#include <QWidget>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "job/PicturePreview.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// Shows an image scaled to fit, keeping its shape, and tells which of its pixels
// a click lands on.
class TPreviewView : public QWidget {
    Q_OBJECT
public:
    explicit TPreviewView(QWidget* Parent = nullptr);
    void SetImage(const QImage& Image);
    const QImage& Image() const { return image_; }
    // Where the image is drawn, in the view's coordinates.
    QRect ImageRect() const;
    QSize sizeHint() const override { return {240, 160}; }

signals:
    // A click on pixel (x, y) of the image (x from the left, y from the top).
    void PixelClicked(int x, int y);

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;

private:
    QImage image_;
};

// What one preview came to, ready to be shown.
struct TPreviewShown {
    uint64_t Request = 0;
    TPicturePreview Preview;
    QImage Image;         // the output as decoded; null when there is none
    std::string Problem;  // why there is none: the first error line
};

class TPreviewPanel : public QWidget {
    Q_OBJECT
public:
    explicit TPreviewPanel(QWidget* Parent = nullptr);
    ~TPreviewPanel() override;

    QLabel* Caption;
    QComboBox* Picker;    // the pictures of the source folder; the first by default
    QCheckBox* SavedBox;  // show the picture as the last run saved it
    TPreviewView* View;
    QLabel* Info;            // target size and kind of resize, or what went wrong
    QPushButton* KeyButton;  // "Key Colour...": the colour dialog

    // Lists the pictures of Folder in the picker, keeping the one chosen where it
    // is still there.
    void ListPictures(const std::string& Folder);
    // Works out the preview of the chosen picture for Settings on the preview's
    // thread; a newer request overtakes one not started yet.
    void Request(const TJobSettings& Settings);
    // Shows the chosen picture as saved in Folder, when it was.
    void ShowSaved(const std::string& Folder);

    // The last preview shown and its request number; 0 before the first.
    const TPreviewShown& Shown() const { return shown_; }
    // The number of the newest request; Shown().Request equals it once it is shown.
    uint64_t Requested() const { return requested_; }

signals:
    // A preview (or a saved picture) is shown.
    void Updated();
    // A click on a logo pixel: its colour.
    void LogoColourPicked(int Red, int Green, int Blue);

private:
    void Work();
    void Show(TPreviewShown Result);

    std::mutex mutex_;
    std::condition_variable wake_;
    bool quit_ = false;
    bool pending_ = false;
    TJobSettings settings_;
    std::string name_;
    uint64_t requested_ = 0;
    TPreviewShown shown_;
    std::thread worker_;
};
