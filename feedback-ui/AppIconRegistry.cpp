/*
 * Keeps loaded icons in a map counted by holders and serves them to Qt Quick by key. An entry
 * lives from its first hold() to the release() that brings the count to zero, and store() fills
 * only an entry that exists, so hold() has to come first. One mutex guards the map; image()
 * returns an implicitly shared copy, so scaling runs outside the lock.
 */
#include "feedback-ui/AppIconRegistry.hpp"

#include <QMutexLocker>

namespace TellkitUI {

// Hex digits keep "/" out of the key, because requestImage() cuts the id at the first one: "a/b"
// becomes "612f62".
QString AppIconRegistry::keyFor(const std::string& sourceID) {
    return QString::fromLatin1(QByteArray::fromStdString(sourceID).toHex());
}

void AppIconRegistry::hold(const QString& key) {
    QMutexLocker lock(&mutex_);
    ++entries_[key].holders;
}

void AppIconRegistry::release(const QString& key) {
    QMutexLocker lock(&mutex_);
    const auto found = entries_.find(key);
    // The count drops only when the key is found, so a stray release does nothing. With two
    // holders the first release leaves 1, and the second erases the entry with its image.
    if (found != entries_.end() && --found->second.holders <= 0) entries_.erase(found);
}

void AppIconRegistry::store(const QString& key, const QImage& image) {
    QMutexLocker lock(&mutex_);
    const auto found = entries_.find(key);
    if (found != entries_.end()) found->second.image = image;
}

QImage AppIconRegistry::image(const QString& key) const {
    QMutexLocker lock(&mutex_);
    const auto found = entries_.find(key);
    return found == entries_.end() ? QImage() : found->second.image;
}

AppIconImageProvider::AppIconImageProvider(std::shared_ptr<const AppIconRegistry> registry)
    : QQuickImageProvider(QQuickImageProvider::Image), registry_(std::move(registry)) {}

QImage AppIconImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    // "<key>/<generation>": the generation only makes each new icon a new URL.
    const QImage image = registry_->image(id.section('/', 0, 0));
    // Reports the stored picture's own size, not the scaled one; 0 × 0 when there is none.
    if (size) *size = image.size();
    // No icon shows nothing: a transparent pixel, which Qt takes for a picture.
    if (image.isNull()) {
        QImage nothing(1, 1, QImage::Format_ARGB32);
        nothing.fill(Qt::transparent);
        return nothing;
    }
    if (!requestedSize.isValid() || requestedSize.isEmpty()) return image;
    // The aspect ratio wins over the requested box: 200 × 100 asked for at 50 × 50 gives 50 × 25.
    return image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace TellkitUI
