#pragma once
// The picture toolkit: a picture file is known by its first bytes, and loaded into an image
// control (a QLabel showing a pixmap) or an icon, so that pictures and icons placed beside the
// program can be shown (the logon dialog's logo, the base data module's window icons).
// User-interface thread only, but DetectPictureType, which is pure.

#include <cstddef>
#include <cstdint>
#include <string>

class QIcon;
class QLabel;

// The largest picture file read: a larger one is refused (answer false, logged) rather than
// read whole into memory.
constexpr std::int64_t kMaxPictureFileSize = 64LL * 1024 * 1024;

// Runs the eleven tests of the picture kinds, in their order, on size bytes of memory and
// stops at the first match: the short name ("PNG", "BMP", "ICO", "GIF", "JPG", "WMF", "EMF") and
// the description. False, both outputs empty, when none matches (and for no memory).
bool DetectPictureType(const void* memory, std::size_t size, std::string& shortName, std::string& description);

// Resets the image (hidden, no picture, size 0), then loads the file by its detected kind:
// PNG, BMP, ICO, GIF and JPEG through Qt's image readers. On success the picture fills the
// image's parent (when the parent lays nothing out) and the image is shown: true. False, the
// image left reset, for no image, a missing file, a file that is not a regular file or is over
// kMaxPictureFileSize (both logged), a metafile (WMF, EMF: no reader here), an unknown kind, or
// bytes that do not decode.
bool LoadImageFile(const std::string& fileName, QLabel* image);

// The icon becomes empty (natural size), then takes every image of the file when it exists
// and is an icon file ("ICO"); true on success. False for no icon, a missing file, another
// kind, or one that does not load.
bool LoadIconFromFile(const std::string& fileName, QIcon* icon);

// The target becomes a copy of the source when both exist.
void CopyIcon(QIcon* target, const QIcon* source);
