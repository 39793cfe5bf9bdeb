#pragma once

// What the preview pane shows of a file, made away from the window thread: a picture (the
// picture itself, the first page of a PDF or of an office document's PDF preview, a frame of
// a video, a Flash movie's first frame) scaled to fit a square, or the first lines of a text.
// Pictures come from the thumbnail cache when one fits the file, and are put there when made.
// A kind that has no picture (a sound), or a file whose picture cannot be made, gives neither,
// and the pane shows its icon.

#include <QImage>
#include <QString>
#include <functional>

class QThreadPool;

struct ItemPreview
{
    enum class Kind
    {
        None, // nothing to show but the file's icon
        Picture,
        Text,
    };
    Kind kind = Kind::None;
    QImage picture;
    QString text;
    bool fromCache = false;
};

// The PDF preview of an office document, as the viewers make and keep it; empty when there is
// none. Called on a worker thread, so it may take its time but must not touch widgets.
using OfficePdfSource = std::function<QString(const QString& document)>;
// The first frame of a Flash movie, at most edge pixels a side, as the players' Flash player
// draws it; a null image when the movie cannot be played. Called on a worker thread; it may give
// up early once wanted() says no.
using FlashFrameSource =
    std::function<QImage(const QString& movie, int edge, const std::function<bool()>& wanted)>;

namespace ItemPreviews {

// How many lines of a text are shown.
inline constexpr int kTextLines = 12;

// The office documents' previews come from source from now on (none: office documents show
// their icon). Installed at start-up, before the first preview is asked for.
void setOfficePdfSource(OfficePdfSource source);
// Likewise the Flash movies' first frames (none: Flash movies show their icon).
void setFlashFrameSource(FlashFrameSource source);
// Whether the file is of a kind whose picture this makes (pictures, PDF, office documents and
// Flash movies when a source is installed, video when ffmpeg is there), or whose text it shows.
bool showsKind(const QString& path);
// The threads the previews are made on, for the life of the program: a window that closes never
// waits for a preview being made (an office document's can take LibreOffice a while). Two, so
// that one such wait does not hold up every other picture.
QThreadPool* workers();
// Whether the file's picture is quick to make: a picture, a PDF, a video (with ffmpeg). An office
// document's or a Flash movie's is not: a folder of them would hold up LibreOffice or the web
// engine for every one.
bool hasQuickPicture(const QString& path);
// The preview of the file at path, its picture of the cached size that suits a pane edge pixels
// wide (128 or 256 pixels at most). May block for a while (a video frame, an office
// conversion, a movie played): call it on a worker thread. wanted (none: always) says whether
// the preview is still wanted; work that can stop part-way stops once it says no.
ItemPreview make(const QString& path, int edge, const std::function<bool()>& wanted = {});
// The picture kept in the thumbnail cache for the file as it is now; a null image when none.
QImage cached(const QString& path, int edge);

} // namespace ItemPreviews
