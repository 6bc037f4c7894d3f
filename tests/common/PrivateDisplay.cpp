/*
 * Runs an Xvfb server on a free display number and keeps an Xlib connection to it for inspection.
 * start() tries up to 40 numbers from a per-process start and waits until a connection opens, and
 * stop() closes the connection before it ends the server. visibleTopLevels() lists the root's
 * viewable children with their _NET_WM_NAME, which waitForWindow() polls. sendDeleteWindow() posts
 * a close request and grabWindow() reads the window's on-screen pixels from the root. xdotool()
 * runs that tool with DISPLAY set to this server. A process-wide error handler, installed before
 * connecting, keeps vanished windows from ending the test.
 */
#include "common/PrivateDisplay.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace vantor::test {

namespace {

// Xlib's own handler ends the process on any error. A window can go between the listing of the
// root's children and the look at it (a program closing a box, or ending): that is no failure.
int reportError(Display *display, XErrorEvent *event)
{
    // BadWindow is expected when a window closes between listing and query; any other error is
    // logged and the test goes on.
    if (event->error_code != BadWindow) {
        char text[256] = {};
        XGetErrorText(display, event->error_code, text, sizeof text);
        qWarning("X error on the test display: %s (request %d)", text, int(event->request_code));
    }
    return 0;
}

} // namespace

PrivateDisplay::~PrivateDisplay()
{
    stop();
}

bool PrivateDisplay::start(QSize size)
{
    const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    // Without Xvfb on the path no number is tried.
    if (server.isEmpty())
        return false;
    // Process 12345 starts at :445 (12345 % 400 = 345) and tries up to :484, so parallel test
    // processes usually pick different numbers.
    for (int n = 100 + int(QCoreApplication::applicationPid() % 400), tries = 0; tries < 40; ++n, ++tries) {
        // A lock file means another server holds that number.
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            continue;
        m_server.setStandardOutputFile(QProcess::nullDevice());
        m_server.setStandardErrorFile(QProcess::nullDevice());
        // No reset when the last client leaves: a program connecting just then would be refused.
        m_server.start(server, {QStringLiteral(":%1").arg(n), "-screen", "0",
                                QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()), "-nolisten", "tcp",
                                "-noreset"});
        if (!m_server.waitForStarted(10000))
            continue;
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        const QByteArray name = QStringLiteral(":%1").arg(n).toLocal8Bit();
        // Ready once it takes a connection, which the tests then keep for their looks.
        if (QTest::qWaitFor(
                [&] {
                    // The server ended, for example because the number was taken meanwhile; this
                    // ends the wait and the null connection sends the loop on to the next number.
                    if (m_server.state() != QProcess::Running)
                        return true;
                    if (QFile::exists(socket)) {
                        // Set before the first open, so errors on this connection reach
                        // reportError instead of Xlib's default handler, which ends the process.
                        XSetErrorHandler(reportError);
                        m_connection = XOpenDisplay(name.constData());
                    }
                    return m_connection != nullptr;
                },
                20000)
            && m_connection) {
            m_name = QString::fromLocal8Bit(name);
            return true;
        }
        // A server that never took a connection is killed before the next number is tried.
        m_server.kill();
        m_server.waitForFinished(5000);
    }
    return false;
}

void PrivateDisplay::stop()
{
    // The connection closes first, while the server still answers it.
    if (m_connection) {
        XCloseDisplay(static_cast<Display *>(m_connection));
        m_connection = nullptr;
    }
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        // Ten seconds to end on SIGTERM, then it is killed.
        if (!m_server.waitForFinished(10000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
    // Cleared so that name() is empty again, as before start().
    m_name.clear();
}

QList<PrivateDisplay::TopLevel> PrivateDisplay::visibleTopLevels() const
{
    QList<TopLevel> result;
    auto *display = static_cast<Display *>(m_connection);
    if (!display)
        return result;
    Window root = DefaultRootWindow(display);
    Window rootReturn = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    // A failed query gives an empty list.
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count))
        return result;
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // A window gone since the query fails here (its BadWindow is absorbed by reportError) and
        // is skipped like an unmapped one.
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        QString name;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char *data = nullptr;
        // Reads up to 1024 32-bit units (4096 bytes) of a UTF8_STRING name; a window without the
        // property keeps an empty name.
        if (XGetWindowProperty(display, children[i], netName, 0, 1024, False, utf8, &type, &format, &items, &after,
                               &data) == Success
            && data) {
            name = QString::fromUtf8(reinterpret_cast<const char *>(data), int(items));
            XFree(data);
        }
        result.append({children[i], name});
    }
    if (children)
        XFree(children);
    return result;
}

unsigned long PrivateDisplay::waitForWindow(const QString &name, int timeoutMs) const
{
    unsigned long found = 0;
    (void)QTest::qWaitFor(
        [&] {
            // When several windows share the name, the last one listed wins.
            for (const TopLevel &top : visibleTopLevels())
                if (top.name == name)
                    found = top.id;
            // Window id 0 is never a real window, so it doubles as "not found".
            return found != 0;
        },
        timeoutMs);
    return found;
}

bool PrivateDisplay::sendDeleteWindow(unsigned long window) const
{
    auto *display = static_cast<Display *>(m_connection);
    if (!display)
        return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    // data.l[0] carries the protocol atom, data.l[1] the timestamp.
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    // Flushed at once, since nothing else on this connection would send it out.
    XFlush(display);
    return sent;
}

QImage PrivateDisplay::grabWindow(unsigned long window) const
{
    auto *display = static_cast<Display *>(m_connection);
    if (!display)
        return {};
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, Window(window), &attributes) || attributes.map_state != IsViewable)
        return {};
    // Read from the root window: it is always viewable, so no part off the screen can fail the read.
    const Window root = DefaultRootWindow(display);
    int x = 0;
    int y = 0;
    Window child = 0;
    // Gives the window's inside origin in root coordinates.
    if (!XTranslateCoordinates(display, Window(window), root, 0, 0, &x, &y, &child))
        return {};
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    // Clips to the screen: a 200-wide window at x = -50 on a 1280-wide screen gives columns 0 to
    // 150.
    const int left = std::max(0, x);
    const int top = std::max(0, y);
    const int right = std::min(screenWidth, x + attributes.width);
    const int bottom = std::min(screenHeight, y + attributes.height);
    // Nothing of the window on the screen gives a null image.
    if (right <= left || bottom <= top)
        return {};
    XImage *image = XGetImage(display, root, left, top, unsigned(right - left), unsigned(bottom - top), AllPlanes,
                              ZPixmap);
    if (!image)
        return {};
    // Scales a masked channel to 0–255: mask 0xF800 gives shift 11 and bits 31, so 31 becomes 255;
    // mask 0xFF0000 gives shift 16 and bits 255, so values stay as they are.
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        if (!mask)
            return 0;
        int shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        const unsigned long bits = mask >> shift;
        return int(((pixel >> shift) & bits) * 255 / bits);
    };
    QImage result(right - left, bottom - top, QImage::Format_RGB32);
    for (int row = 0; row < result.height(); ++row)
        for (int column = 0; column < result.width(); ++column) {
            const unsigned long pixel = XGetPixel(image, column, row);
            result.setPixel(column, row,
                            qRgb(channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                                 channel(pixel, image->blue_mask)));
        }
    // The XImage is freed once all pixels are copied into the QImage.
    XDestroyImage(image);
    return result;
}

QString PrivateDisplay::xdotool(const QStringList &arguments, int *exitCode) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_name);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), arguments);
    p.waitForFinished(20000);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // Only standard output is returned.
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

} // namespace vantor::test
