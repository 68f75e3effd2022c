#include "app/gui/qt_keyring.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <future>
#include <qt6keychain/keychain.h>

namespace lc::gui {
namespace {

using Answer = KeyringAccess::Answer;

struct JobResult {
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString text;
};

// Starts `job` and waits for its end or the time-out. The job deletes itself when it ends;
// one that timed out is left running, since the keyring library's callbacks still point at
// it, and is only disconnected from here.
JobResult run_job(QKeychain::Job* job, std::chrono::milliseconds timeout) {
    JobResult result;
    job->setAutoDelete(true);
    job->setInsecureFallback(false); // our own file, with its checks, is the fallback
    QEventLoop loop;
    const QMetaObject::Connection done =
        QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* j) {
            result.finished = true;
            result.error = j->error();
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(j))
                result.text = read->textData();
            loop.quit();
        });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    job->start();
    if (!result.finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    QObject::disconnect(done);
    return result;
}

Answer answer_of(const JobResult& r) {
    if (!r.finished)
        return Answer::NoService;
    if (r.error == QKeychain::NoError)
        return Answer::Done;
    return r.error == QKeychain::EntryNotFound ? Answer::NotFound : Answer::NoService;
}

template <class JobType> JobType* make_job(const std::string& key) {
    auto* job = new JobType(QString::fromLatin1(kKeyringService));
    job->setKey(QString::fromStdString(key));
    return job;
}

// The one thread every keyring request of the process runs on, whichever thread asks (the
// window's, a background sync's): the keyring library queues its jobs through one object of
// its own, which must stay on one thread, and their D-Bus answers need that thread's event
// loop. It runs until the process ends.
class KeyringThread {
public:
    static KeyringThread& instance() {
        static KeyringThread* const thread = new KeyringThread; // never ended: see above
        return *thread;
    }

    // Runs `job` there and returns its result.
    template <class Job> JobResult run(Job job) {
        std::promise<JobResult> done;
        std::future<JobResult> result = done.get_future();
        QMetaObject::invokeMethod(
            context_, [&done, &job] { done.set_value(job()); }, Qt::QueuedConnection);
        return result.get(); // run_job ends within its time-out
    }

private:
    KeyringThread() {
        thread_.setObjectName(QStringLiteral("lc-keyring"));
        thread_.start();
        context_->moveToThread(&thread_);
    }

    QThread thread_;
    QObject* context_ = new QObject; // lives on thread_
};

class QtKeyring final : public KeyringAccess {
public:
    explicit QtKeyring(std::chrono::milliseconds timeout) : timeout_(timeout) {}

    Answer read(const std::string& key, std::string& text) override {
        if (!QCoreApplication::instance())
            return Answer::NoService;
        const JobResult r = on_thread(
            [&key, this] { return run_job(make_job<QKeychain::ReadPasswordJob>(key), timeout_); });
        text = r.text.toStdString();
        return answer_of(r);
    }
    Answer write(const std::string& key, const std::string& text) override {
        if (!QCoreApplication::instance())
            return Answer::NoService;
        return answer_of(on_thread([&key, &text, this] {
            auto* job = make_job<QKeychain::WritePasswordJob>(key);
            job->setTextData(QString::fromStdString(text));
            return run_job(job, timeout_);
        }));
    }
    Answer remove(const std::string& key) override {
        if (!QCoreApplication::instance())
            return Answer::NoService;
        return answer_of(on_thread([&key, this] {
            return run_job(make_job<QKeychain::DeletePasswordJob>(key), timeout_);
        }));
    }

private:
    template <class Job> static JobResult on_thread(Job job) {
        return KeyringThread::instance().run(std::move(job));
    }

    std::chrono::milliseconds timeout_;
};

} // namespace

std::unique_ptr<KeyringAccess> qt_keyring(std::chrono::milliseconds timeout) {
    return std::make_unique<QtKeyring>(timeout);
}

} // namespace lc::gui
