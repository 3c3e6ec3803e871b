#pragma once

// Qt's images to and from the Qt-free bitmaps that the services below the
// user interface hold (platform/display/Bitmap.hpp). Both copy the pixels and
// keep them exactly; safe on any thread (QImage is reentrant).
//
//   provider.desktopPicture(screen) -> bitmap; label->setPixmap(QPixmap::fromImage(toImage(*bitmap)));

#include "platform/display/Bitmap.hpp"

#include <QImage>

namespace platform::ui {

// A null image gives the empty bitmap.
platform::display::Bitmap toBitmap(const QImage& image);
// The empty bitmap gives a null image; so does one whose pixels do not fill
// its width x height.
QImage toImage(const platform::display::Bitmap& bitmap);

} // namespace platform::ui
