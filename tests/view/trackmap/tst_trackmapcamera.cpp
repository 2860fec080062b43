// The track map view's camera arithmetic, in Qt Quick Test on its JavaScript library, without a
// 3D scene.
#include <QObject>
#include <QtQuickTest>

class Setup : public QObject
{
    Q_OBJECT

public:
    // The test measures the shipped car mesh, a resource that QML reads as a local file.
    Setup() { qputenv("QML_XHR_ALLOW_FILE_READ", "1"); }
};

QUICK_TEST_MAIN_WITH_SETUP(trackmapcamera, Setup)

#include "tst_trackmapcamera.moc"
