#pragma once

// A window holding one web viewer, as a player holds it, and what the viewer reported.

#include "courseware/Viewers.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <optional>

// The share of the picture's pixels that are close to colour: whether a viewer really shows
// what a test file is painted with.
inline double ShareOfColour(const QImage& picture, const QColor& colour)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    qsizetype near = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAbs(qRed(line[x]) - colour.red()) < 48 &&
                qAbs(qGreen(line[x]) - colour.green()) < 48 &&
                qAbs(qBlue(line[x]) - colour.blue()) < 48) {
                ++near;
            }
        }
    }
    return image.isNull() ? 0.0 : double(near) / (double(image.width()) * image.height());
}

struct ViewerReport
{
    QString path;
    bool ok;
    QString problem;
};

struct WebViewerStage
{
    WebViewerStage()
    {
        window.resize(800, 600);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        viewer = ViewerFactory::instance().createWebViewer(&window);
        layout->addWidget(viewer->widget());
        viewer->onShown = [this](const QString& path, bool ok, const QString& problem) {
            reports.append({path, ok, problem});
        };
        window.show();
    }
    // The office document view, while one is shown in place.
    QAbstractScrollArea* document() const
    {
        return viewer->widget()->findChild<QAbstractScrollArea*>(QStringLiteral("OfficeDocument"));
    }
    // The one line the viewer shows when it cannot show a file.
    QLabel* message() const
    {
        return viewer->widget()->findChild<QLabel*>(QStringLiteral("WebMessage"));
    }
    bool showsMessage() const { return message() && message()->isVisible(); }
    QImage picture() const { return viewer->widget()->grab().toImage(); }
    // Saves through the viewer and waits for the outcome: no value when saved, else why not.
    std::optional<QString> save(int timeoutMs = 120000)
    {
        struct Outcome
        {
            bool answered = false;
            std::optional<QString> problem;
        };
        auto outcome = std::make_shared<Outcome>();
        viewer->SaveN([outcome](const Result<>& saved) {
            outcome->answered = true;
            if (!saved) {
                outcome->problem = saved.error();
            }
        });
        if (!QTest::qWaitFor([&] { return outcome->answered; }, timeoutMs)) {
            return QStringLiteral("(the viewer gave no answer)");
        }
        return outcome->problem;
    }

    QWidget window;
    WebViewer* viewer = nullptr;
    QList<ViewerReport> reports;
};
