#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>

class QMediaPlayer;
class QVideoWidget;
class QWidget;

namespace solvane::ui {

// The progress page's video: plays a file in an endless loop in a video
// widget at the designed place, 600 x 450 pixels. The player and its widget
// are made on the first start, and only when `mediaReady` says the media
// elements are there (some missing parts crash a player); until then there is
// nothing to show or to stop.
class BrainAnimation : public QObject {
  Q_OBJECT
public:
  static constexpr QPoint kPlace{70, 0};
  static constexpr int kWidth = 600;
  static constexpr int kHeight = 450;

  BrainAnimation(QWidget* page, std::function<bool()> mediaReady, QObject* parent = nullptr);

  // Returns false when no player can be made.
  bool Start(const QString& videoFile);
  void Stop();

  QMediaPlayer* Player() const { return player_; }
  QVideoWidget* VideoWidget() const { return video_; }

private:
  bool EnsurePlayer();

  QWidget* page_;
  std::function<bool()> mediaReady_;
  QMediaPlayer* player_ = nullptr;
  QVideoWidget* video_ = nullptr;
};

} // namespace solvane::ui
