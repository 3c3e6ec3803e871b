#pragma once

// The loaded icons by source, for the image provider "tellkit-appicon" that
// serves them to QML (image://tellkit-appicon/<key>/<generation>).
//
// GUARANTEES
// - A key is the hexadecimal UTF-8 of the source's id. Each provider holds
//   its key while it shows that source; the icon stays while someone holds
//   it, the last stored one served.
// - Safe across threads (Qt may load images on a worker); images are handed
//   out as copies, and each request is scaled on its own copy, never the
//   stored one: two views at two sizes do not disturb each other.

#include <QImage>
#include <QMutex>
#include <QQuickImageProvider>
#include <QString>

#include <map>
#include <memory>

namespace TellkitUI {

class AppIconRegistry {
public:
    static QString keyFor(const std::string& sourceID);

    void hold(const QString& key);
    void release(const QString& key);
    void store(const QString& key, const QImage& image);
    QImage image(const QString& key) const;

private:
    struct Entry {
        QImage image;
        int holders = 0;
    };
    mutable QMutex mutex_;
    std::map<QString, Entry> entries_;
};

class AppIconImageProvider : public QQuickImageProvider {
public:
    static constexpr const char* kName = "tellkit-appicon";

    explicit AppIconImageProvider(std::shared_ptr<const AppIconRegistry> registry);
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    std::shared_ptr<const AppIconRegistry> registry_;
};

} // namespace TellkitUI
