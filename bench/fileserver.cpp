// A plain static file server on loopback for the download benchmark: HEAD
// and GET of the files in one directory, Content-Length announced, bodies
// sent with sendfile, one connection at a time, closed after each reply. It
// stays out of the measured client's way: no copies, no compression.
//
//   bench_fileserver DIRECTORY   (prints its port, runs until a signal ends it)

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// send may take only part of the text, so the loop resumes at the first unsent byte. MSG_NOSIGNAL
// turns a client that has gone away into a failed call instead of a SIGPIPE that would end the
// server.
bool sendAll(int socket, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = send(socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void serve(int socket, const std::string& directory) {
    std::string request;
    char buffer[4096];
    // The headers may come in pieces, so reading goes on until the blank line. The size is checked
    // before each read, so a request can pass 65536 by less than one buffer.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t n = recv(socket, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t methodEnd = request.find(' ');
    const std::size_t targetEnd = request.find(' ', methodEnd + 1);
    if (methodEnd == std::string::npos || targetEnd == std::string::npos)
        return;
    const std::string method = request.substr(0, methodEnd);
    // Skips the space and the leading slash: in "GET /a.bin HTTP/1.1" methodEnd is 3 and targetEnd
    // is 10, so five characters from position 5 give "a.bin".
    const std::string name = request.substr(methodEnd + 2, targetEnd - methodEnd - 2);
    // An empty name, one with a slash or one starting with a dot is not opened; the -1 leads to
    // the 404 reply.
    const int file = name.empty() || name.find('/') != std::string::npos || name[0] == '.'
                         ? -1
                         : open((directory + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (file < 0 || fstat(file, &info) != 0 || (method != "GET" && method != "HEAD")) {
        sendAll(socket, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        // The file can be open here, when only the method was refused or fstat failed.
        if (file >= 0)
            close(file);
        return;
    }
    const std::string header = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                               "Content-Length: " +
                               std::to_string(info.st_size) + "\r\nConnection: close\r\n\r\n";
    if (sendAll(socket, header) && method == "GET") {
        // sendfile moves offset on by what it sent, so a partial send resumes where it stopped. A
        // result of 0, as when the file has shrunk meanwhile, ends the loop instead of spinning.
        off_t offset = 0;
        while (offset < info.st_size)
            if (sendfile(socket, file, &offset, static_cast<std::size_t>(info.st_size - offset)) <=
                0)
                break;
    }
    close(file);
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is still 0, so bind picks a free one and getsockname writes it back for
    // printing.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("listen");
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(ntohs(address.sin_port)));
    // Without the flush a script reading through a pipe would wait for the port, as the loop below
    // does not end.
    std::fflush(stdout);
    for (;;) {
        const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        serve(connection, argv[1]);
        shutdown(connection, SHUT_WR);
        close(connection);
    }
}
