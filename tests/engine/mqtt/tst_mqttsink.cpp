// The MQTT sink against Debian's mosquitto on loopback, driven with cycle
// records as the run hands them over: every cycle arrives once and in order,
// also across a broker killed and started again and across a sink stopped
// with records unsent; trouble (a refused login, nothing listening, a server
// that drops every connection or never acknowledges, a full disk under the
// queue) is said clearly, never with the password, and costs no record.
#include "MqttTestKit.h"
#include "engine/mqtt/DiskQueue.h"
#include "engine/mqtt/MqttSink.h"
#include "engine/text/StationName.h"
#include "engine/model/CycleRecord.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>
#include <mutex>

using namespace qm;

using namespace qmtest;

namespace {

struct Said {
    std::mutex mutex;
    QStringList texts;
    void operator()(const QString& t) {
        std::lock_guard lock(mutex);
        texts << t;
    }
    QString all() {
        std::lock_guard lock(mutex);
        return texts.join(u'\n');
    }
};

qm::MqttOptions Options(quint16 port, const QString& queueFolder) {
    qm::MqttOptions o;
    o.address.host = QStringLiteral("127.0.0.1");
    o.address.port = port;
    o.address.prefix = QStringLiteral("lab");
    o.station = QStringLiteral("bench07");
    o.queueFolder = queueFolder;
    o.backoffMinMs = 100;
    o.backoffMaxMs = 400;
    o.connectTimeoutMs = 2000;
    o.ackTimeoutMs = 1000;
    o.keepAliveSeconds = 5;
    return o;
}

MeasItemArray Items() {
    MeasItemArray items;
    const char* kinds[] = {"MAX", "P-P", "DUTY", "INTEGRAL"};
    const char* units[] = {"V", "V", "%", "Vs"};
    for (int k = 0; k < 4; ++k) items[size_t(k)] = {QStringLiteral("C1"), QLatin1String(kinds[k]), QLatin1String(units[k])};
    return items;
}

void Begin(qm::MqttSink& sink, int first = 1) {
    sink.runStarted(RunStartInfo{false, first, 100, QDateTime::currentDateTime()});
    sink.measItemsRead(Items());
}

void Log(qm::MqttSink& sink, int from, int to, int gapMs = 0) {
    for (int n = from; n <= to; ++n) {
        const CycleRecord r = MakeCycleRecord(n, {1.25e-3 * n, NoValue, 49.7, -2.5}, QDateTime::currentDateTime());
        QVERIFY(sink.cycleLogged(r, QStringLiteral("bench_AM_LOG.csv")).ok());
        if (gapMs) QThread::msleep(gapMs);
    }
}

int64_t Pending(const QString& queueFolder) {
    qm::DiskQueue q(queueFolder);
    if (!q.open().error.isEmpty()) return -1;
    return int64_t(q.end() - q.firstPending());
}

}  // namespace

class TestMqttSink : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;

private slots:
    void initTestCase() {
        if (!HaveBroker()) QSKIP("no /usr/sbin/mosquitto (scripts/deps.sh installs it)");
    }

    void delivery_data() {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("50 cycles, broker up") << "up";
        QTest::newRow("broker killed in mid-run, started again") << "broker killed";
        QTest::newRow("sink stopped with records unsent, started again") << "sink restarted";
        // 17 characters of three bytes: the client id's 40 bytes end inside one.
        QTest::newRow("japanese station longer than the client id takes") << "long station";
        // A sound record on disk whose topic the client library refuses.
        QTest::newRow("a queued record that can never be sent") << "bad record";
    }
    void delivery() {
        QFETCH(QString, scenario);
        QTemporaryDir dir;
        const QString queue = dir.filePath(QStringLiteral("MqttQueue"));
        TestBroker broker(dir.filePath(QStringLiteral("broker")));
        QVERIFY(broker.start());
        // A session the broker keeps: what is published while the
        // subscriber reconnects waits for it.
        Subscriber sub;
        const bool longStation = scenario == QLatin1String("long station");
        const QString station = longStation ? QStringLiteral("第一測定台の長い名前の試験装置です") : QStringLiteral("bench07");
        QVERIFY(sub.start(broker.port(), "lab/" + station.toUtf8() + "/#", true));
        Said said;

        if (scenario == QLatin1String("up") || longStation) {
            qm::MqttOptions o = Options(broker.port(), queue);
            o.station = station;
            qm::MqttSink sink(o);
            sink.setReporter(std::ref(said));
            QCOMPARE(sink.start(), QString());
            Begin(sink);
            Log(sink, 1, 50);
            QVERIFY2(WaitUntil([&] { return sub.cycles().size() >= 50; }, 10000), qPrintable(said.all()));
            QCOMPARE(sub.cycles(), Range(1, 50));  // exactly once each
            QVERIFY(WaitUntil([&] { return sink.counters().queued == 0; }, 5000));
            QCOMPARE(sink.counters().published, int64_t(50));
        } else if (scenario == QLatin1String("bad record")) {
            {
                qm::DiskQueue q(queue);
                QVERIFY(q.open().error.isEmpty());
                QueueRecord bad;
                bad.runId = "old";
                bad.topic = "lab/bench07/\xff";
                bad.payload = "{}";
                bad.queuedMs = QDateTime::currentMSecsSinceEpoch();
                QVERIFY(q.append(bad).ok());
            }
            qm::MqttSink sink(Options(broker.port(), queue));
            sink.setReporter(std::ref(said));
            QCOMPARE(sink.start(), QString());
            Begin(sink);
            Log(sink, 1, 20);
            QVERIFY2(WaitUntil([&] { return sub.distinctCycles().size() >= 20; }, 10000), qPrintable(said.all()));
            QCOMPARE(sub.distinctCycles(), Range(1, 20));
            QVERIFY2(said.all().contains(QStringLiteral("送信待ちの記録を読めません")), qPrintable(said.all()));
        } else if (scenario == QLatin1String("broker killed")) {
            qm::MqttSink sink(Options(broker.port(), queue));
            sink.setReporter(std::ref(said));
            QCOMPARE(sink.start(), QString());
            Begin(sink);
            Log(sink, 1, 20, 10);
            QVERIFY(WaitUntil([&] { return sub.distinctCycles().size() >= 20; }, 10000));
            broker.kill();
            // The broker stays away for 5 s while the run logs on.
            Log(sink, 21, 35, 340);
            QVERIFY2(WaitUntil([&] { return said.all().contains(QStringLiteral("との接続が切れました")); }, 15000),
                     qPrintable(said.all()));
            QVERIFY(sink.counters().queued > 0);
            QVERIFY(broker.start());
            Log(sink, 36, 50, 20);
            QVERIFY(WaitUntil([&] { return sub.distinctCycles().size() >= 50; }, 15000));
            QCOMPARE(sub.distinctCycles(), Range(1, 50));
            QVERIFY(said.all().contains(QStringLiteral("に接続しました")));
        } else {
            {
                // Nothing listens where this one looks: its records stay queued.
                qm::MqttSink first(Options(FreePort(), queue));
                first.setReporter(std::ref(said));
                QCOMPARE(first.start(), QString());
                Begin(first);
                Log(first, 1, 10);
                QVERIFY(WaitUntil([&] { return first.counters().publishFailures > 0; }, 5000));
                first.finish(0);
            }
            QCOMPARE(Pending(queue), int64_t(10));
            qm::MqttSink second(Options(broker.port(), queue));
            QCOMPARE(second.start(), QString());
            Begin(second, 11);
            Log(second, 11, 20);
            QVERIFY(WaitUntil([&] { return sub.distinctCycles().size() >= 20; }, 10000));
            QCOMPARE(sub.distinctCycles(), Range(1, 20));
            const QList<Message> cycles = sub.messages("/cycle");
            QVERIFY(cycles.first().json().value(QStringLiteral("run")) != cycles.last().json().value(QStringLiteral("run")));
        }
        // The record as a consumer sees it.
        const QJsonObject c = sub.messages("/cycle").first().json();
        QCOMPARE(c.value(QStringLiteral("id")).toString(), c.value(QStringLiteral("run")).toString() + QStringLiteral(":1"));
        QCOMPARE(c.value(QStringLiteral("values")).toArray().at(0).toDouble(), 1.25e-3);
        QVERIFY(c.value(QStringLiteral("values")).toArray().at(1).isNull());
        QCOMPARE(c.value(QStringLiteral("titles")).toArray().at(2).toString(), QStringLiteral("C: C1 DUTY [%]"));
        QCOMPARE(c.value(QStringLiteral("units")).toArray().at(3).toString(), QStringLiteral("Vs"));
        QVERIFY(c.value(QStringLiteral("time")).toString().contains(QRegularExpression(QStringLiteral("T\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"))));
        QVERIFY(!sub.messages("/state").isEmpty());
    }

    void trouble_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said");
        QTest::newRow("wrong password") << "password" << "ユーザー名かパスワードを拒否しました";
        QTest::newRow("nothing listening") << "closed" << "に接続できません";
        QTest::newRow("a server that drops every connection") << "drop" << "に接続できません";
        QTest::newRow("a server that never acknowledges") << "never ack" << "受信を確認しません";
    }
    void trouble() {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const QString queue = dir.filePath(QStringLiteral("MqttQueue"));
        std::unique_ptr<TestBroker> broker;
        std::unique_ptr<FakeBroker> fake;
        quint16 port = 0;
        const QString password = QStringLiteral("wrong-secret-4711");
        if (kind == QLatin1String("password")) {
            const QString file = dir.filePath(QStringLiteral("passwd"));
            QCOMPARE(QProcess::execute(QStringLiteral("mosquitto_passwd"), {"-b", "-c", file, "bench", "right-one"}), 0);
            broker = std::make_unique<TestBroker>(dir.filePath(QStringLiteral("broker")));
            QVERIFY(broker->start(0, QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(file)));
            port = broker->port();
        } else if (kind == QLatin1String("closed")) {
            port = FreePort();
        } else {
            fake = std::make_unique<FakeBroker>(kind == QLatin1String("drop") ? FakeBroker::Mode::DropEvery
                                                                               : FakeBroker::Mode::NeverAck);
            port = fake->port();
        }
        Said texts;
        qm::MqttOptions o = Options(port, queue);
        o.user = QStringLiteral("bench");
        o.password = password;
        o.ackTimeoutMs = 400;
        {
            qm::MqttSink sink(o);
            sink.setReporter(std::ref(texts));
            QCOMPARE(sink.start(), QString());
            Begin(sink);
            Log(sink, 1, 5);  // the run goes on: every call returns, nothing is refused
            QVERIFY2(WaitUntil([&] { return texts.all().contains(said); }, 8000), qPrintable(texts.all()));
            QVERIFY(texts.all().contains(QStringLiteral("127.0.0.1:%1").arg(port)));
            QVERIFY(texts.all().contains(QStringLiteral("ディスクで待っています")));
            const qm::MqttCounters c = sink.counters();
            QCOMPARE(c.queued, int64_t(5));
            QVERIFY(c.publishFailures >= 1);
            QVERIFY(c.oldestUnsentSeconds >= 0);
            QCOMPARE(c.published, int64_t(0));
            // Said once, not at every try.
            QThread::msleep(600);
            QCOMPARE(texts.all().count(said), 1);
            sink.finish(200);
        }
        QVERIFY(!texts.all().contains(password));
        QCOMPARE(Pending(queue), int64_t(5));  // they wait on disk for the next start
    }

    // The retained state follows the run (waiting between cycles, a lost
    // instrument, the end); events go out for the link and for files.
    void stateAndEvents() {
        QTemporaryDir dir;
        TestBroker broker(dir.filePath(QStringLiteral("broker")));
        QVERIFY(broker.start());
        Subscriber sub;
        QVERIFY(sub.start(broker.port(), "lab/bench07/#"));
        qm::MqttSink sink(Options(broker.port(), dir.filePath(QStringLiteral("MqttQueue"))));
        QCOMPARE(sink.start(), QString());
        const auto lastState = [&] {
            const QList<Message> m = sub.messages("/state");
            return m.isEmpty() ? QString() : m.last().json().value(QStringLiteral("state")).toString();
        };
        QVERIFY(WaitUntil([&] { return lastState() == QLatin1String("idle"); }, 5000));
        Begin(sink);
        Log(sink, 1, 3);
        QVERIFY(WaitUntil([&] { return lastState() == QLatin1String("running"); }, 5000));
        sink.waitChanged(RunWait{RunWait::Kind::Interval, 4, QDateTime::currentDateTime().addSecs(60)});
        QVERIFY(WaitUntil([&] { return lastState() == QLatin1String("waiting"); }, 5000));
        sink.waitChanged(RunWait{});
        // The state follows what the run says a text stands for, in any language.
        sink.statusChanged(QStringLiteral("Waiting for the trigger"), StatusKind::TriggerWait);
        QVERIFY(WaitUntil([&] { return lastState() == QLatin1String("waiting"); }, 5000));
        sink.linkEvent(QStringLiteral("Link lost"), false, 4, QStringLiteral("/m"), QStringLiteral("Sample"));
        QVERIFY(WaitUntil([&] { return lastState() == QLatin1String("reconnecting"); }, 5000));
        sink.linkEvent(QStringLiteral("Reconnected"), true, 4, QStringLiteral("/m"), QStringLiteral("Sample"));
        sink.statusChanged(QStringLiteral("Cannot write log file /m/Sample_AM_LOG.csv: No space left on device"),
                           StatusKind::FileFailure);
        Log(sink, 4, 4);
        RunEndInfo end;
        end.failedFiles << QStringLiteral("/m/Sample_00004.png");
        sink.runEnded(end);
        QVERIFY(WaitUntil([&] { return lastState() == QLatin1String("ended") && sub.messages("/event").size() == 4; }, 5000));
        QStringList events;
        for (const Message& m : sub.messages("/event")) events << m.json().value(QStringLiteral("event")).toString();
        QCOMPARE(events, (QStringList{"link lost", "reconnected", "file failure", "files not written"}));
        const QJsonObject lost = sub.messages("/event").first().json();
        QCOMPARE(lost.value(QStringLiteral("cycle")).toInt(), 4);
        QCOMPARE(lost.value(QStringLiteral("text")).toString(), QStringLiteral("Link lost"));
        QVERIFY(lost.value(QStringLiteral("id")).toString().endsWith(QStringLiteral(":e1")));
        QCOMPARE(sub.messages("/event").last().json().value(QStringLiteral("files")).toArray().at(0).toString(),
                 QStringLiteral("/m/Sample_00004.png"));
        const auto statsCount = [&] {
            const QList<Message> m = sub.messages("/stats");
            return m.isEmpty() ? -1 : m.last().json().value(QStringLiteral("slots")).toArray().at(0).toObject().value(QStringLiteral("count")).toInt();
        };
        QVERIFY(WaitUntil([&] { return statsCount() == 4; }, 5000));
        QCOMPARE(sub.cycles(), Range(1, 4));
        sink.finish(2000);
        QVERIFY(WaitUntil([&] { return lastState() == QLatin1String("offline"); }, 5000));
    }

    // A full queue (the broker away for long) gives up its oldest run with
    // a message and an event; the files stay within the bound.
    void queueFull() {
        QTemporaryDir dir;
        qm::MqttOptions o = Options(FreePort(), dir.filePath(QStringLiteral("MqttQueue")));
        o.queueMaxBytes = 64 * 1024;
        Said said;
        qm::MqttSink sink(o);
        sink.setReporter(std::ref(said));
        QCOMPARE(sink.start(), QString());
        for (int run = 0; run < 3; ++run) {
            Begin(sink, 1 + 100 * run);
            Log(sink, 1 + 100 * run, 100 + 100 * run);
            QVERIFY(sink.counters().queuedBytes <= o.queueMaxBytes);
        }
        QVERIFY2(said.all().contains(QStringLiteral("未送信の測定")) && said.all().contains(QStringLiteral("件を破棄しました")),
                 qPrintable(said.all()));
        const qm::MqttCounters c = sink.counters();
        QVERIFY(c.givenUp >= 100);
        QVERIFY(c.queued > 0);
        QCOMPARE(c.queueFailures, int64_t(0));
    }

    // mqtts: the broker's certificate is checked against --mqtt-ca or the
    // system's CAs (which do not know this test's CA).
    void tls_data() {
        QTest::addColumn<bool>("ownCa");
        QTest::newRow("the test's CA") << true;
        QTest::newRow("the system's CAs") << false;
    }
    void tls() {
        QFETCH(bool, ownCa);
        QTemporaryDir dir;
        const auto openssl = [&](const QStringList& args) {
            QProcess p;
            p.setWorkingDirectory(dir.path());
            p.start(QStringLiteral("openssl"), args);
            return p.waitForFinished(20000) && p.exitCode() == 0;
        };
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) QSKIP("no openssl");
        QFile ext(dir.filePath(QStringLiteral("ext.cnf")));
        QVERIFY(ext.open(QIODevice::WriteOnly) && ext.write("subjectAltName=IP:127.0.0.1\n") > 0);
        ext.close();
        QVERIFY(openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                         "-subj", "/CN=Quillmeter test CA", "-keyout", "ca.key", "-out", "ca.crt"}));
        QVERIFY(openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=127.0.0.1",
                         "-keyout", "server.key", "-out", "server.csr"}));
        QVERIFY(openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-days", "2",
                         "-extfile", "ext.cnf", "-out", "server.crt"}));
        TestBroker broker(dir.filePath(QStringLiteral("broker")));
        QVERIFY(broker.start(0, QStringLiteral("cafile %1/ca.crt\ncertfile %1/server.crt\nkeyfile %1/server.key\n"
                                                "listener {PORT2} 127.0.0.1\n").arg(dir.path())));
        Subscriber sub;  // on the plain listener
        QVERIFY(sub.start(broker.port2(), "lab/bench07/#"));
        qm::MqttOptions o = Options(broker.port(), dir.filePath(QStringLiteral("MqttQueue")));
        o.address.tls = true;
        if (ownCa) o.caFile = dir.filePath(QStringLiteral("ca.crt"));
        Said said;
        qm::MqttSink sink(o);
        sink.setReporter(std::ref(said));
        QCOMPARE(sink.start(), QString());
        Begin(sink);
        Log(sink, 1, 5);
        if (ownCa) {
            QVERIFY(WaitUntil([&] { return sub.cycles().size() >= 5; }, 10000));
            QCOMPARE(sub.cycles(), Range(1, 5));
        } else {
            QVERIFY2(WaitUntil([&] { return said.all().contains(QStringLiteral("TLS")); }, 8000), qPrintable(said.all()));
            QCOMPARE(sink.counters().queued, int64_t(5));
            QVERIFY(sub.cycles().isEmpty());
        }
    }

    void address_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");  // "tls host port prefix", or "!" and a part of the reason
        QTest::newRow("plain") << "mqtt://broker/lab" << "0 broker 1883 lab";
        QTest::newRow("port, levels") << "mqtt://10.0.0.5:11883/site/lab2/" << "0 10.0.0.5 11883 site/lab2";
        QTest::newRow("tls") << "mqtts://broker.example/lab" << "1 broker.example 8883 lab";
        QTest::newRow("ipv6") << "MQTT://[::1]:1884/lab" << "0 ::1 1884 lab";
        QTest::newRow("no scheme") << "broker/lab" << "!not mqtt://";
        QTest::newRow("http") << "http://broker/lab" << "!not mqtt://";
        QTest::newRow("no prefix") << "mqtt://broker" << "!no topic prefix";
        QTest::newRow("wildcard") << "mqtt://broker/lab/#" << "!'+' or '#'";
        QTest::newRow("plus") << "mqtt://broker/l+b" << "!'+' or '#'";
        QTest::newRow("empty level") << "mqtt://broker/a//b" << "!empty level";
        QTest::newRow("port 0") << "mqtt://broker:0/lab" << "!port";
        QTest::newRow("port text") << "mqtt://broker:x/lab" << "!port";
        QTest::newRow("no host") << "mqtt://:1883/lab" << "!no host";
        QTest::newRow("bad host") << "mqtt://bro ker/lab" << "!host";
        QTest::newRow("password in it") << "mqtt://bench:secret@broker/lab" << "!--mqtt-user";
        QTest::newRow("system topics") << "mqtt://broker/$SYS" << "!'$'";
        QTest::newRow("control character") << QStringLiteral("mqtt://broker/la\x01b") << "!control";
    }
    void address() {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QString why;
        const auto a = qm::ParseMqttAddress(url, &why);
        if (expected.startsWith(u'!')) {
            QVERIFY(!a);
            QVERIFY2(why.contains(expected.mid(1)), qPrintable(why));
            QVERIFY(!why.contains(QStringLiteral("secret")));
        } else {
            QVERIFY2(a, qPrintable(why));
            QCOMPARE(QStringLiteral("%1 %2 %3 %4").arg(int(a->tls)).arg(a->host).arg(a->port).arg(a->prefix), expected);
        }
    }

    void stationName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("topic");
        QTest::newRow("plain") << "bench07" << "bench07";
        QTest::newRow("wildcards and levels") << "a+b#c/d" << "a_b_c_d";
        QTest::newRow("NUL and control") << QStringLiteral("a") + QChar(0) + QStringLiteral("b\tc") << "a_b_c";
        QTest::newRow("japanese") << "測定台3" << "測定台3";
        QTest::newRow("empty") << "" << "quillmeter";
        QTest::newRow("system") << "$SYS" << "_SYS";
    }
    void stationName() {
        QFETCH(QString, name);
        QFETCH(QString, topic);
        QCOMPARE(qm::StationTopicName(name), topic);
    }

    // The queue on a full disk (a small tmpfs, so root only): the run is
    // not touched, the trouble is said with the system's reason, records
    // wait in memory and go, in order, once the disk has room again; the
    // records queued before are kept.
    void fullDisk() {
        QTemporaryDir mount;
        if (QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=128k", "tmpfs", mount.path()}) != 0)
            QSKIP("a small tmpfs cannot be mounted here (needs root)");
        const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mount.path()}); });
        const QString queue = QDir(mount.path()).filePath(QStringLiteral("MqttQueue"));
        const QString filler = QDir(mount.path()).filePath(QStringLiteral("filler"));

        // Straight on the queue: appends fail once the disk is full, and every
        // record that was appended is there after a new start.
        int appended = 0;
        {
            qm::DiskQueue q(queue, 10 << 20);
            QVERIFY(q.open().error.isEmpty());
            for (int n = 1; n <= 2000; ++n) {
                qm::QueueRecord r;
                r.runId = "r1";
                r.topic = "lab/bench07/cycle";
                r.payload = QByteArray::number(n) + QByteArray(300, ' ');
                const auto result = q.append(r);
                if (!result.ok()) {
                    QVERIFY2(result.error.contains(QStringLiteral("No space left on device")), qPrintable(result.error));
                    break;
                }
                appended = n;
            }
            QVERIFY(appended > 10 && appended < 2000);
        }
        QCOMPARE(Pending(queue), int64_t(appended));
        QVERIFY(QDir(queue).removeRecursively());

        TestBroker broker(tmp_.filePath(QStringLiteral("broker-fulldisk")));
        QVERIFY(broker.start());
        Subscriber sub;
        QVERIFY(sub.start(broker.port(), "lab/bench07/#"));
        Said said;
        qm::MqttSink sink(Options(broker.port(), queue));
        sink.setReporter(std::ref(said));
        QCOMPARE(sink.start(), QString());
        Begin(sink);
        Log(sink, 1, 5);
        QVERIFY(WaitUntil([&] { return sub.cycles().size() >= 5; }, 10000));
        {
            QFile f(filler);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'f');
            while (f.write(block) == block.size()) {
            }
        }
        // The segment's last page may still take a few records.
        int n = 5;
        while (n < 100 && !said.all().contains(QStringLiteral("に書けません"))) Log(sink, n + 1, n + 1), ++n;
        QVERIFY2(said.all().contains(QStringLiteral("No space left on device")), qPrintable(said.all()));
        QVERIFY(sink.counters().queued >= 1);  // in memory, in order
        QVERIFY(QFile::remove(filler));
        Log(sink, n + 1, n + 5);
        QVERIFY(WaitUntil([&] { return sub.distinctCycles().size() >= n + 5; }, 10000));
        QCOMPARE(sub.distinctCycles(), Range(1, n + 5));
        QVERIFY(said.all().contains(QStringLiteral("再び書けるようになりました")));
        sink.finish(500);
    }
};

QTEST_GUILESS_MAIN(TestMqttSink)
#include "tst_mqttsink.moc"
