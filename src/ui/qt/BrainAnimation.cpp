/*
 * Shows a looping video on a page, creating the player and its widget on first use. Start goes
 * through EnsurePlayer; Stop does nothing while no player exists.
 */
#include "ui/qt/BrainAnimation.h"

#include <QMediaPlayer>
#include <QUrl>
#include <QVideoWidget>
#include <QWidget>

namespace solvane::ui {

BrainAnimation::BrainAnimation(QWidget* page, std::function<bool()> mediaReady, QObject* parent)
    : QObject(parent), page_(page), mediaReady_(std::move(mediaReady)) {}

bool BrainAnimation::EnsurePlayer() {
  if (player_ != nullptr)
    return true;
  // Asked again on each start until it succeeds, so media parts that turn up later are still
  // picked up.
  if (!mediaReady_())
    return false;
  video_ = new QVideoWidget(page_);
  video_->setObjectName(QStringLiteral("WMP"));
  video_->setAspectRatioMode(Qt::KeepAspectRatio);
  video_->setGeometry(QRect(kPlace, QSize(245, 240)));
  video_->hide();
  // Owned by this object, while the video widget belongs to the page.
  player_ = new QMediaPlayer(this);
  player_->setVideoOutput(video_);
  return true;
}

bool BrainAnimation::Start(const QString& videoFile) {
  if (!EnsurePlayer())
    return false;
  video_->setGeometry(QRect(kPlace, QSize(kWidth, kHeight)));
  video_->show();
  player_->setSource(QUrl::fromLocalFile(videoFile));
  player_->setLoops(QMediaPlayer::Infinite);
  player_->play();
  return true;
}

void BrainAnimation::Stop() {
  if (player_ != nullptr)
    player_->stop();
}

} // namespace solvane::ui
