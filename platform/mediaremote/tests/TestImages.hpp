#pragma once

// Small images made on the spot, and the size of an encoded one.

#include "WexBase/Data.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <fstream>
#include <utility>

namespace platform::mediaremote::testing {

// A width x height image of one colour, encoded as `type` ("png", "jpeg").
inline WexBase::Data encodedImage(int width, int height, const char* type) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr);
    WexBase::Data data(reinterpret_cast<std::uint8_t*>(buffer), reinterpret_cast<std::uint8_t*>(buffer) + size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return data;
}

// Width and height of an encoded image; (0, 0) when it does not decode.
inline std::pair<int, int> imageSize(const WexBase::Data& data) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    std::pair<int, int> size{0, 0};
    if (gdk_pixbuf_loader_write(loader, data.data(), data.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr))
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
            size = {gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
    g_object_unref(loader);
    return size;
}

inline void writeFile(const std::filesystem::path& path, const WexBase::Data& data) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

} // namespace platform::mediaremote::testing
