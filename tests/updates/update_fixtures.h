#pragma once
// Test fixtures of software updates: tar archives written entry by entry
// (hostile ones too), an Ed25519 key pair made per test run, and a loopback
// HTTP server that serves a feed and an archive.
#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <QByteArray>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace lodra::test {

struct TarEntry {
    enum class Type { file, folder, symlink, hardlink, charDevice, fifo };
    std::string path;
    Type type = Type::file;
    std::string content; // file data, or a link's target
    int mode = 0644;
    // A size in the header other than the content's (declared sizes).
    long long declaredSize = -1;
    // A sparse file: the stretches (offset, length) of `content` that hold
    // data; the rest of it is holes, which the archive does not store.
    std::vector<std::pair<long long, long long>> dataStretches = {};
};

// Writes `entries` as a gzip-compressed pax tar archive at `file`.
inline void writeTar(const std::filesystem::path& file, const std::vector<TarEntry>& entries)
{
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open_filename(a, file.c_str());
    for (const TarEntry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_perm(entry, e.mode);
        switch (e.type) {
        case TarEntry::Type::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, e.declaredSize >= 0 ? e.declaredSize : static_cast<long long>(e.content.size()));
            for (const auto& [offset, length] : e.dataStretches)
                archive_entry_sparse_add_entry(entry, offset, length);
            break;
        case TarEntry::Type::folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
        case TarEntry::Type::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.content.c_str());
            break;
        case TarEntry::Type::hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, e.content.c_str());
            archive_entry_set_size(entry, 0);
            break;
        case TarEntry::Type::charDevice:
            archive_entry_set_filetype(entry, AE_IFCHR);
            archive_entry_set_rdev(entry, 0x0103); // /dev/null's numbers
            break;
        case TarEntry::Type::fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
        }
        archive_write_header(a, entry);
        if (e.type == TarEntry::Type::file && !e.content.empty())
            archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

inline std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A key pair made for this test run; the private key never leaves memory.
struct SigningKey {
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];

    SigningKey()
    {
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium");
        crypto_sign_keypair(publicKey, secretKey);
    }

    static std::string base64(const unsigned char* bytes, size_t size)
    {
        std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
        out.resize(out.size() - 1); // the terminating zero
        return out;
    }
    [[nodiscard]] std::string publicBase64() const { return base64(publicKey, sizeof publicKey); }
    [[nodiscard]] std::string sign(const std::string& data) const
    {
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), secretKey);
        return base64(signature, sizeof signature);
    }
};

// Answers GET requests on 127.0.0.1 from a table of paths; unknown paths get
// 404. Each answer closes its connection. Main thread (Qt's event loop).
class LoopbackServer : public QObject {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        // A Location for 3xx answers.
        QByteArray location;
        // Sent as Content-Length instead of the body's size (-1: the size).
        qint64 contentLength = -1;
    };

    LoopbackServer()
    {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
    }

    void set(const QString& path, Answer answer) { answers_[path] = std::move(answer); }
    [[nodiscard]] QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    [[nodiscard]] int hits(const QString& path) const { return hits_.value(path); }

private:
    void serve(QTcpSocket* socket)
    {
        QByteArray& buffer = pending_[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        pending_.remove(socket);
        const QString path = requestLine.size() > 1 ? QString::fromLatin1(requestLine[1]) : QString();
        hits_[path] += 1;
        const Answer answer = answers_.value(path, Answer{404, "not here"});
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\n";
        head += "Content-Length: " + QByteArray::number(answer.contentLength >= 0 ? answer.contentLength : answer.body.size()) + "\r\n";
        if (!answer.location.isEmpty())
            head += "Location: " + answer.location + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head + answer.body);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QHash<QString, Answer> answers_;
    QHash<QString, int> hits_;
    QHash<QTcpSocket*, QByteArray> pending_;
};

} // namespace lodra::test
