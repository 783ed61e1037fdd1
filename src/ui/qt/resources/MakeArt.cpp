// Draws the window's pictures: the logo, the assistant character, the
// maintenance picture, the minimise glyph and the frames of the loading
// animation. make-art.sh runs it and turns the frames into loading.gif; the
// results are committed, so a normal build does not need this program.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>
#include <QtMath>

namespace {

const QColor kSky(76, 142, 191);
const QColor kIce(141, 170, 204);
const QColor kSteel(106, 154, 193);

QImage Canvas(int width, int height, const QColor& fill = Qt::transparent) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(fill);
  return image;
}

// A sun-like mark (a disc inside an open orbit) and the word "Solvane".
QImage Logo() {
  QImage image = Canvas(160, 45);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The version label sits just below the mark and the word (from y 35 on).
  const QPointF centre(24, 19);
  QRadialGradient disc(centre, 11);
  disc.setColorAt(0, Qt::white);
  disc.setColorAt(0.6, kIce);
  disc.setColorAt(1, kSky);
  p.setPen(Qt::NoPen);
  p.setBrush(disc);
  p.drawEllipse(centre, 9, 9);
  QPen orbit(kSteel, 2.2);
  orbit.setCapStyle(Qt::RoundCap);
  p.setPen(orbit);
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(centre.x() - 17, centre.y() - 8, 34, 16), 30 * 16, 300 * 16);

  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(24);
  font.setBold(true);
  QPainterPath word;
  word.addText(48, 28, font, QStringLiteral("Solvane"));
  QLinearGradient shade(0, 6, 0, 30);
  shade.setColorAt(0, Qt::white);
  shade.setColorAt(1, kIce);
  p.setPen(Qt::NoPen);
  p.setBrush(shade);
  p.drawPath(word);
  return image;
}

// The assistant: a friendly, stylised bust drawn in glowing blue lines, which
// fades into the black page at its bottom.
QImage Character() {
  const int width = 300;
  const int height = 440;
  QImage image = Canvas(width, height);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  QRadialGradient halo(QPointF(150, 150), 150);
  halo.setColorAt(0, QColor(76, 142, 191, 90));
  halo.setColorAt(1, QColor(76, 142, 191, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(halo);
  p.drawEllipse(QPointF(150, 150), 150, 150);

  // Hair behind the head.
  QPainterPath hair;
  hair.moveTo(78, 150);
  hair.cubicTo(70, 50, 230, 50, 222, 150);
  hair.cubicTo(230, 230, 240, 270, 250, 300);
  hair.lineTo(50, 300);
  hair.cubicTo(60, 270, 70, 230, 78, 150);
  QLinearGradient hairShade(0, 60, 0, 300);
  hairShade.setColorAt(0, QColor(40, 70, 110));
  hairShade.setColorAt(1, QColor(20, 35, 60));
  p.setBrush(hairShade);
  p.drawPath(hair);

  // Shoulders and body.
  QPainterPath body;
  body.moveTo(30, height);
  body.cubicTo(30, 330, 80, 300, 125, 290);
  body.lineTo(175, 290);
  body.cubicTo(220, 300, 270, 330, 270, height);
  body.closeSubpath();
  QLinearGradient bodyShade(0, 290, 0, height);
  bodyShade.setColorAt(0, QColor(60, 110, 160));
  bodyShade.setColorAt(1, QColor(25, 45, 70));
  p.setBrush(bodyShade);
  p.drawPath(body);

  // Neck and face.
  p.setBrush(QColor(225, 200, 185));
  p.drawRoundedRect(QRectF(133, 230, 34, 66), 12, 12);
  QRadialGradient skin(QPointF(140, 140), 90);
  skin.setColorAt(0, QColor(250, 228, 212));
  skin.setColorAt(1, QColor(222, 190, 172));
  p.setBrush(skin);
  p.drawEllipse(QRectF(95, 95, 110, 150));

  // Fringe over the forehead.
  QPainterPath fringe;
  fringe.moveTo(92, 160);
  fringe.cubicTo(85, 80, 215, 70, 208, 160);
  fringe.cubicTo(190, 120, 150, 110, 120, 125);
  fringe.cubicTo(105, 135, 98, 150, 92, 160);
  p.setBrush(QColor(45, 78, 120));
  p.drawPath(fringe);

  // Eyes, with a blue iris and a light point each.
  for (const qreal x : {128.0, 172.0}) {
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(x, 172), 11, 7);
    p.setBrush(kSky);
    p.drawEllipse(QPointF(x, 172), 6, 6);
    p.setBrush(QColor(15, 30, 50));
    p.drawEllipse(QPointF(x, 172), 3, 3);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(x + 2, 170), 1.5, 1.5);
  }
  // A smile.
  QPen lip(QColor(190, 110, 110), 3);
  lip.setCapStyle(Qt::RoundCap);
  p.setPen(lip);
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(135, 195, 30, 20), 200 * 16, 140 * 16);

  // A headset: the assistant listens and speaks.
  QPen band(kIce, 4);
  p.setPen(band);
  p.drawArc(QRectF(86, 86, 128, 120), 20 * 16, 140 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(kSteel);
  p.drawRoundedRect(QRectF(82, 150, 16, 34), 6, 6);
  p.drawRoundedRect(QRectF(202, 150, 16, 34), 6, 6);
  QPen mic(kSteel, 3);
  mic.setCapStyle(Qt::RoundCap);
  p.setPen(mic);
  QPainterPath boom;
  boom.moveTo(90, 184);
  boom.cubicTo(95, 225, 115, 232, 135, 226);
  p.drawPath(boom);
  p.setPen(Qt::NoPen);
  p.setBrush(kIce);
  p.drawEllipse(QPointF(137, 226), 4, 4);

  // Fade the lower part into the black page.
  p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
  QLinearGradient fade(0, 340, 0, height);
  fade.setColorAt(0, QColor(0, 0, 0, 255));
  fade.setColorAt(1, QColor(0, 0, 0, 0));
  p.fillRect(QRect(0, 0, width, height), fade);
  return image;
}

// A gear with a wrench across it.
QImage Maintenance() {
  QImage image = Canvas(137, 119);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(62, 60);
  QPainterPath gear;
  const int teeth = 10;
  for (int i = 0; i < teeth * 2; ++i) {
    const qreal angle = i * M_PI / teeth;
    const qreal radius = (i % 2 == 0) ? 48 : 38;
    const qreal spread = M_PI / teeth / 2.2;
    const QPointF a = centre + QPointF(qCos(angle - spread), qSin(angle - spread)) * radius;
    const QPointF b = centre + QPointF(qCos(angle + spread), qSin(angle + spread)) * radius;
    if (i == 0)
      gear.moveTo(a);
    else
      gear.lineTo(a);
    gear.lineTo(b);
  }
  gear.closeSubpath();
  QPainterPath hole;
  hole.addEllipse(centre, 16, 16);
  gear = gear.subtracted(hole);
  QLinearGradient metal(0, 10, 0, 110);
  metal.setColorAt(0, kIce);
  metal.setColorAt(1, QColor(50, 80, 110));
  p.setPen(QPen(QColor(180, 180, 180), 1.5));
  p.setBrush(metal);
  p.drawPath(gear);

  p.translate(centre);
  p.rotate(-40);
  QPainterPath wrench;
  wrench.addRoundedRect(QRectF(-8, -6, 62, 12), 5, 5);
  QPainterPath head;
  head.addEllipse(QPointF(55, 0), 15, 15);
  QPainterPath jaw;
  jaw.addRect(QRectF(55, -6, 20, 12));
  wrench = wrench.united(head).subtracted(jaw);
  p.setPen(QPen(Qt::black, 1.5));
  p.setBrush(QColor(230, 230, 230));
  p.drawPath(wrench);
  return image;
}

// The glyph of the header's minimise button.
QImage Minimize() {
  QImage image = Canvas(16, 16);
  QPainter p(&image);
  p.fillRect(QRect(3, 10, 10, 2), Qt::white);
  return image;
}

// One frame of the loading animation: a ring of twelve dots whose bright
// head goes round once in twelve frames.
QImage LoadingFrame(int frame, int frames) {
  QImage image = Canvas(256, 256, Qt::black);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(128, 128);
  const int dots = 12;
  for (int i = 0; i < dots; ++i) {
    const int age = (frame - i + dots * frames) % dots;  // 0 for the head
    const qreal strength = 1.0 - age / qreal(dots);
    const qreal angle = 2 * M_PI * i / dots - M_PI / 2;
    const QPointF at = centre + QPointF(qCos(angle), qSin(angle)) * 84;
    const qreal level = 0.25 + 0.75 * strength;
    const QColor colour = age == 0 ? kIce
                                   : QColor::fromRgbF(kSky.redF() * level, kSky.greenF() * level,
                                                      kSky.blueF() * level);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(at, 9 + 6 * strength, 9 + 6 * strength);
  }
  return image;
}

bool Save(const QImage& image, const QString& path) {
  if (image.save(path))
    return true;
  QTextStream(stderr) << "cannot write " << path << "\n";
  return false;
}

} // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    QTextStream(stderr) << "usage: solvane-make-art OUTPUT_DIR\n";
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
  bool ok = Save(Logo(), dir + "logo.png") && Save(Character(), dir + "liora.png") &&
            Save(Maintenance(), dir + "maintenance.png") && Save(Minimize(), dir + "minimize.png");
  const int frames = 12;
  for (int i = 0; ok && i < frames; ++i)
    ok = Save(LoadingFrame(i, frames), dir + QStringLiteral("loading-%1.png").arg(i, 2, 10, QLatin1Char('0')));
  return ok ? 0 : 1;
}
