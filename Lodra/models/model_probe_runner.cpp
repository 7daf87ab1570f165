#include "Lodra/models/model_probe_runner.h"

#include <QProcess>
#include <QTimer>

namespace lodra {
namespace {

// The last non-empty line of a child's output, kept short.
std::string lastLine(const QByteArray& bytes)
{
    const QList<QByteArray> lines = bytes.trimmed().split('\n');
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const QByteArray line = it->trimmed();
        if (!line.isEmpty())
            return QString::fromUtf8(line.left(4000)).toStdString();
    }
    return {};
}

} // namespace

ModelProbeRunner::ModelProbeRunner(QString program, std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent)
    , program_(std::move(program))
    , timeout_(timeout)
{
}

ModelProbeRunner::~ModelProbeRunner()
{
    queue_.clear();
    current_.reset();
    if (process_) {
        process_->disconnect(this);
        process_->kill();
        process_->waitForFinished(1000);
    }
}

void ModelProbeRunner::probe(ModelProbeRequest request, Done done)
{
    queue_.push_back({std::move(request), std::move(done)});
    if (!current_)
        startNext();
}

void ModelProbeRunner::startNext()
{
    if (queue_.empty())
        return;
    current_ = std::make_unique<Job>(std::move(queue_.front()));
    queue_.pop_front();
    timedOut_ = false;

    QStringList args{QString::fromLatin1(modelProbeArgument),
                     QString::fromUtf8(std::string(nerova::probeKindName(current_->request.kind)))};
    for (const auto& path : current_->request.paths)
        args << QString::fromStdString(path.string());

    process_ = new QProcess(this);
    process_->setProgram(program_);
    process_->setArguments(args);
    process_->setStandardInputFile(QProcess::nullDevice());
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] {
        timedOut_ = true;
        process_->kill();
    });
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish({ModelProbeResult::Outcome::notStarted, {}, process_->errorString().toStdString()});
    });
    connect(process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        const QByteArray out = process_->readAllStandardOutput();
        const QByteArray err = process_->readAllStandardError();
        using Outcome = ModelProbeResult::Outcome;
        if (timedOut_) {
            finish({Outcome::timedOut, {}, {}});
        } else if (status == QProcess::NormalExit && exitCode == nerova::probe_status::ok) {
            finish({Outcome::sound, {}, {}});
        } else if (status == QProcess::NormalExit && exitCode == nerova::probe_status::refused) {
            const std::string line = lastLine(out);
            nerova::ErrorInfo error =
                nerova::parseProbeRefusal(line).value_or(nerova::ErrorInfo{nerova::ErrorReason::unknown, {}, line});
            // Without its engines the program tried nothing: no verdict on the model.
            if (error.reason == nerova::ErrorReason::enginesModuleUnavailable) {
                std::string detail = error.detail;
                finish({Outcome::notStarted, std::move(error), std::move(detail)});
            } else {
                finish({Outcome::refused, std::move(error), {}});
            }
        } else {
            std::string detail = status == QProcess::CrashExit ? std::string("signal")
                                                                : "exit status " + std::to_string(exitCode);
            if (std::string line = lastLine(err); !line.empty())
                detail += ": " + line;
            finish({Outcome::crashed, {}, detail});
        }
    });
    timer_->start(timeout_);
    process_->start();
}

void ModelProbeRunner::finish(ModelProbeResult result)
{
    if (!current_)
        return;
    auto job = std::move(current_);
    timer_->stop();
    timer_->deleteLater();
    timer_ = nullptr;
    process_->disconnect(this);
    process_->deleteLater();
    process_ = nullptr;
    if (job->done)
        job->done(result);
    if (!current_)
        startNext();
}

} // namespace lodra
