#include "testkit/special_files.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace testkit {

SpecialFiles::SpecialFiles(const std::filesystem::path& folder, const std::string& stem) {
  const std::filesystem::path fifo = folder / (stem + ".fifo");
  const std::filesystem::path silent = folder / (stem + ".silent");
  const std::filesystem::path socket = folder / (stem + ".socket");
  entries_ = {
      {"a FIFO without a writer", fifo, "it is a FIFO, not a regular file"},
      {"a FIFO with a silent writer", silent, "it is a FIFO, not a regular file"},
      {"a socket", socket, "it is a socket, not a regular file"},
      {"a character device", "/dev/zero", "it is a character device, not a regular file"},
  };
  if (::mkfifo(fifo.c_str(), 0600) != 0 || ::mkfifo(silent.c_str(), 0600) != 0) return;
  // Opened for reading and writing, the FIFO has a writer without waiting for a reader.
  silentWriter_.Reset(::open(silent.c_str(), O_RDWR | O_CLOEXEC));
  listening_.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (!silentWriter_ || !listening_ || socket.native().size() >= sizeof address.sun_path) return;
  socket.native().copy(address.sun_path, sizeof address.sun_path - 1);
  ready_ = ::bind(listening_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
           ::listen(listening_.get(), 1) == 0;
}

}  // namespace testkit
