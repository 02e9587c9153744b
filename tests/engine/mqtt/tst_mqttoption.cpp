// --mqtt on the command line: a headless run against the simulated
// instrument publishes every cycle to Debian's mosquitto, the same texts as
// the log file, with the state and statistics retained; a program killed
// while the broker is away leaves its records on disk and they go at the
// next start; bad options are usage errors that name the option and never
// show a password. Needs the built program (QUILLMETER_APP).
#include "MqttTestKit.h"
#include "engine/mqtt/DiskQueue.h"
#include "engine/mqtt/MqttSink.h"

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace qm;

using namespace qmtest;

namespace {

QString App() { return qEnvironmentVariable("QUILLMETER_APP"); }

QStringList Headless(const QString& dataDir, int repeat, const QString& interval, quint16 port) {
    return {QStringLiteral("--headless"), QStringLiteral("--demo"), QStringLiteral("--log"), QStringLiteral("--no-manual"),
            QStringLiteral("--no-screen-save"), QStringLiteral("--no-screen-show"),
            QStringLiteral("--repeat"), QString::number(repeat), QStringLiteral("--interval"), interval,
            QStringLiteral("--data-dir"), dataDir, QStringLiteral("--folder"), QDir(dataDir).filePath(QStringLiteral("out")),
            QStringLiteral("--name"), QStringLiteral("Sample"),
            QStringLiteral("--mqtt"), QStringLiteral("mqtt://127.0.0.1:%1/lab").arg(port),
            QStringLiteral("--station"), QStringLiteral("bench07")};
}

qint64 QueueFileBytes(const QString& folder) {
    qint64 n = 0;
    for (const QFileInfo& f : QDir(folder).entryInfoList({QStringLiteral("q-*.dat")}, QDir::Files)) n += f.size();
    return n;
}

}  // namespace

class TestMqttOption : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (App().isEmpty() || !QFile::exists(App())) QSKIP("QUILLMETER_APP (the built program) is not there");
        if (!HaveBroker()) QSKIP("no /usr/sbin/mosquitto (scripts/deps.sh installs it)");
    }

    void headlessRun() {
        QTemporaryDir dir;
        TestBroker broker(dir.filePath(QStringLiteral("broker")));
        QVERIFY(broker.start());
        Subscriber sub;
        QVERIFY(sub.start(broker.port(), "lab/#"));
        QProcess p;
        p.start(App(), Headless(dir.filePath(QStringLiteral("data")), 20, QStringLiteral("0"), broker.port()));
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(!p.readAllStandardError().contains("MQTT"), "no trouble to report");
        QVERIFY(WaitUntil([&] { return sub.cycles().size() >= 20; }, 5000));
        QCOMPARE(sub.cycles(), Range(1, 20));  // exactly once each, in order

        // The cells are those of the log file's lines.
        QFile log(QDir(dir.filePath(QStringLiteral("data/out"))).filePath(QStringLiteral("Sample_AM_LOG.csv")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = log.readAll().split('\n');
        QVERIFY(lines.size() >= 24);
        const QJsonObject first = sub.messages("lab/bench07/cycle").first().json();
        const QList<QByteArray> cells = lines[4].trimmed().split(',');
        for (int k = 0; k < 4; ++k)
            QCOMPARE(first.value(QStringLiteral("cells")).toArray().at(k).toString().toLatin1(), cells.value(2 + k));
        QCOMPARE(first.value(QStringLiteral("titles")).toArray().at(0).toString(), QStringLiteral("A: C1 MAX [V]"));

        // Retained: the statistics of the run and, last, "offline" with its end.
        const QList<Message> states = sub.messages("lab/bench07/state");
        QVERIFY(!states.isEmpty());
        const QJsonObject last = states.last().json();
        QCOMPARE(last.value(QStringLiteral("state")).toString(), QStringLiteral("offline"));
        QCOMPARE(last.value(QStringLiteral("outcome")).toString(), QStringLiteral("normal"));
        QCOMPARE(last.value(QStringLiteral("logged")).toInt(), 20);
        QCOMPARE(last.value(QStringLiteral("queued")).toInt(), 0);
        bool sawEnded = false;
        for (const Message& m : states) sawEnded = sawEnded || m.json().value(QStringLiteral("state")) == QStringLiteral("ended");
        QVERIFY(sawEnded);
        const QJsonObject stats = sub.messages("lab/bench07/stats").last().json();
        QCOMPARE(stats.value(QStringLiteral("slots")).toArray().at(0).toObject().value(QStringLiteral("count")).toInt(), 20);
        Subscriber late;  // a consumer that comes later still finds both
        QVERIFY(late.start(broker.port(), "lab/bench07/+"));
        QVERIFY(WaitUntil([&] { return late.messages("/state").size() == 1 && late.messages("/stats").size() == 1; }, 5000));
        QVERIFY(late.messages("/state").first().retained);
    }

    // Killed (SIGKILL) in mid-run while the broker is away: the records it
    // queued go out, in order, at the next start.
    void killedWithRecordsUnsent() {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        const quint16 port = FreePort();
        QProcess p;
        p.start(App(), Headless(data, 1000, QStringLiteral("0.05"), port));
        QVERIFY(p.waitForStarted(10000));
        const QString queue = QDir(data).filePath(QStringLiteral("MqttQueue"));
        QVERIFY(WaitUntil([&] { return QueueFileBytes(queue) > 3000; }, 20000));
        p.kill();
        QVERIFY(p.waitForFinished(10000));
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.contains(QStringLiteral("MQTT: ブローカー 127.0.0.1:%1 に接続できません").arg(port).toUtf8()), err.constData());

        int64_t pending = 0;
        {
            qm::DiskQueue q(queue);
            QVERIFY(q.open().error.isEmpty());
            pending = int64_t(q.end() - q.firstPending());
        }
        QVERIFY(pending >= 5);

        TestBroker broker(dir.filePath(QStringLiteral("broker")));
        QVERIFY(broker.start(port));
        Subscriber sub;
        QVERIFY(sub.start(port, "lab/bench07/#"));
        qm::MqttOptions o;
        o.address.host = QStringLiteral("127.0.0.1");
        o.address.port = port;
        o.address.prefix = QStringLiteral("other");  // topics come with the records
        o.station = QStringLiteral("next");
        o.queueFolder = queue;
        qm::MqttSink sink(o);
        QCOMPARE(sink.start(), QString());
        QVERIFY(WaitUntil([&] { return sub.cycles().size() >= pending; }, 10000));
        QCOMPARE(sub.distinctCycles(), Range(1, int(pending)));
        QVERIFY(WaitUntil([&] { return sink.counters().queued == 0; }, 5000));
    }

    void usageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");
        const QString file = QCoreApplication::applicationFilePath();  // a file that exists
        QTest::newRow("not an MQTT address") << QStringList{"--mqtt", "ftp://broker/lab"} << "--mqtt: not mqtt://";
        QTest::newRow("password in the address") << QStringList{"--mqtt", "mqtt://bench:secret77@broker/lab"}
                                                 << "--mqtt: a user or password in the address is not taken";
        QTest::newRow("no prefix") << QStringList{"--mqtt", "mqtt://broker:1883"} << "--mqtt: no topic prefix";
        QTest::newRow("no value") << QStringList{"--mqtt"} << "--mqtt: needs";
        QTest::newRow("CA file missing") << QStringList{"--mqtt", "mqtts://b/lab", "--mqtt-ca", "/nonexistent/ca.pem"}
                                         << "--mqtt-ca: \"/nonexistent/ca.pem\" is not a readable file";
        QTest::newRow("CA without TLS") << QStringList{"--mqtt", "mqtt://b/lab", "--mqtt-ca", file}
                                        << "--mqtt-ca: the broker's address is not mqtts://";
        QTest::newRow("password file missing") << QStringList{"--mqtt-password-file", "/nonexistent/pw"}
                                               << "--mqtt-password-file: \"/nonexistent/pw\" is not a readable file";
        QTest::newRow("empty station") << QStringList{"--station", ""} << "--station: needs a name";
    }
    void usageErrors() {
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        QProcess p;
        p.start(App(), QStringList{QStringLiteral("--headless")} + args);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 64);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.startsWith(said), qPrintable(err));
        QVERIFY(!err.contains(QStringLiteral("secret77")));
    }

    void helpShowsNoPassword() {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLMETER_MQTT_PASSWORD"), QStringLiteral("topsecret-99"));
        p.setProcessEnvironment(env);
        p.start(App(), {QStringLiteral("--help")});
        QVERIFY(p.waitForFinished(20000));
        const QByteArray out = p.readAllStandardOutput();
        QVERIFY(out.contains("--mqtt URL"));
        QVERIFY(out.contains("QUILLMETER_MQTT_PASSWORD"));
        QVERIFY(!out.contains("topsecret-99"));
    }
};

QTEST_GUILESS_MAIN(TestMqttOption)
#include "tst_mqttoption.moc"
