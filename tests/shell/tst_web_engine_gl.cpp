// The web engine's drawing path: which GL gets the engine's blocklist lifted, and the user's own
// engine switches kept.
#include "shell/web_engine_gl.h"

#include <QtTest>

// Checks how engine_gl sorts renderer names and what it does to two environment variables around
// the start of the web engine. The tests are tables of rows: one set feeds renderer strings to the
// classifier, the others set up the environment, call choose() with a made-up probe, look at the
// variables, then call restore() with the choice it returned. The environment belongs to the whole
// process, so each test sets or clears the variables it depends on first and unsets them at its
// end.
class TestWebEngineGl : public QObject {
    Q_OBJECT

private slots:
    void renderer_kinds_data()
    {
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<bool>("lifted");
        // GL_RENDERER strings as the drivers give them.
        QTest::newRow("mesa llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << true;
        QTest::newRow("mesa softpipe") << "softpipe" << true;
        QTest::newRow("swiftshader") << "Google SwiftShader" << true;
        QTest::newRow("vmware") << "SVGA3D; build: RELEASE;  LLVM;" << true;
        // The virtual renderer's string carries the host GPU's name, which also appears in the
        // "intel" row with the opposite result, so the hardware name can't decide.
        QTest::newRow("virtio") << "virgl (Intel(R) UHD Graphics 620 (KBL GT2))" << true;
        QTest::newRow("windows fallback") << "Microsoft Basic Render Driver" << true;
        QTest::newRow("intel") << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << false;
        // A real GPU driver can mention LLVM too, so that word alone must not count as a software
        // renderer.
        QTest::newRow("amd on llvm") << "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)" << false;
        QTest::newRow("nvidia") << "NVIDIA GeForce RTX 3060/PCIe/SSE2" << false;
        QTest::newRow("no context") << "" << false;
    }

    void renderer_kinds()
    {
        QFETCH(QString, renderer);
        QFETCH(bool, lifted);
        QCOMPARE(engine_gl::is_blocklisted_kind(renderer), lifted);
    }

    void user_switches_kept_data()
    {
        QTest::addColumn<bool>("user_set");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<QByteArray>("during");   // the variable while the engine starts
        QTest::newRow("none exported") << false << QByteArray() << "llvmpipe (LLVM 15.0.6, 256 bits)"
                                       << QByteArray("--ignore-gpu-blocklist");
        // Differs from the row above only after restore(): the variable must then exist and be
        // empty, not be gone.
        QTest::newRow("empty exported") << true << QByteArray() << "llvmpipe"
                                        << QByteArray("--ignore-gpu-blocklist");
        // The double space survives: the user's text is kept byte for byte, and one space and the
        // switch are added behind it.
        QTest::newRow("user's switches first") << true << QByteArray("--disable-gpu-sandbox  --lang=it")
                                               << "llvmpipe"
                                               << QByteArray("--disable-gpu-sandbox  --lang=it --ignore-gpu-blocklist");
        // A switch that is already present is not added a second time, and the order stays as it
        // was.
        QTest::newRow("already there") << true << QByteArray("--ignore-gpu-blocklist --x") << "llvmpipe"
                                       << QByteArray("--ignore-gpu-blocklist --x");
        // Switches must be compared as whole words. A plain substring search would find the switch
        // inside the longer one and leave it out.
        QTest::newRow("a longer switch is another") << true << QByteArray("--ignore-gpu-blocklist-x") << "llvmpipe"
                                                    << QByteArray("--ignore-gpu-blocklist-x --ignore-gpu-blocklist");
        QTest::newRow("real gpu, nothing exported") << false << QByteArray() << "NVIDIA GeForce RTX 3060/PCIe/SSE2"
                                                    << QByteArray();
        QTest::newRow("real gpu, user's switches") << true << QByteArray("--disable-gpu")
                                                   << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)"
                                                   << QByteArray("--disable-gpu");
    }

    void user_switches_kept()
    {
        QFETCH(bool, user_set);
        QFETCH(QByteArray, user);
        QFETCH(QString, renderer);
        QFETCH(QByteArray, during);
        if (user_set)
            qputenv(engine_gl::FLAGS_VARIABLE, user);
        else
            qunsetenv(engine_gl::FLAGS_VARIABLE);

        const engine_gl::Choice c = engine_gl::choose(engine_gl::GlProbe{true, renderer});
        QCOMPARE(qgetenv(engine_gl::FLAGS_VARIABLE), during);
        // qgetenv() returns an empty array both for an unset variable and for an empty one, so
        // existence is checked separately. With a real GPU and nothing exported, the variable must
        // not be created at all.
        QCOMPARE(qEnvironmentVariableIsSet(engine_gl::FLAGS_VARIABLE), user_set || !during.isEmpty());

        // Once the engine runs, programs started from here see what the user exported.
        engine_gl::restore(c);
        QCOMPARE(qEnvironmentVariableIsSet(engine_gl::FLAGS_VARIABLE), user_set);
        QCOMPARE(qgetenv(engine_gl::FLAGS_VARIABLE), user);
        qunsetenv(engine_gl::FLAGS_VARIABLE);
    }

    // Without any GL the web view is drawn in software, unless the user chose a backend; with
    // GL the backend is left alone.
    void scene_backend_data()
    {
        QTest::addColumn<bool>("context");
        QTest::addColumn<bool>("user_set");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("no gl") << false << false << QByteArray() << QByteArray("software");
        QTest::newRow("no gl, user's backend") << false << true << QByteArray("rhi") << QByteArray("rhi");
        QTest::newRow("gl") << true << false << QByteArray() << QByteArray();
    }

    void scene_backend()
    {
        QFETCH(bool, context);
        QFETCH(bool, user_set);
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, after);
        // Cleared first so that the check further down can tell that choose() adds no engine
        // switch when the probe has no renderer name.
        qunsetenv(engine_gl::FLAGS_VARIABLE);
        if (user_set)
            qputenv(engine_gl::SCENE_VARIABLE, user);
        else
            qunsetenv(engine_gl::SCENE_VARIABLE);
        const engine_gl::Choice c = engine_gl::choose(engine_gl::GlProbe{context, QString()});
        QCOMPARE(qgetenv(engine_gl::SCENE_VARIABLE), after);
        QVERIFY(!qEnvironmentVariableIsSet(engine_gl::FLAGS_VARIABLE));
        engine_gl::restore(c);
        // Unlike the engine switches, the backend is not put back: in the "no gl" row it is still
        // "software" after restore().
        QCOMPARE(qgetenv(engine_gl::SCENE_VARIABLE), after);
        qunsetenv(engine_gl::SCENE_VARIABLE);
    }
};

// No display or GL context is needed, since the probes are built by hand and only strings and
// variables are compared.
QTEST_GUILESS_MAIN(TestWebEngineGl)
#include "tst_web_engine_gl.moc"
