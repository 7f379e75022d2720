// The interface reader on a busier network than the sandbox's own: alias labels,
// point-to-point peers, interfaces that are down, container interfaces, several
// addresses of both families. The C library's interface list is the reference.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/netif.h"
#include "support/show.h"

namespace korvane {
namespace {

using namespace korvane::testing;

// ---- The reference: getifaddrs, one entry per name it reports --------------------------

int prefixOf(const sockaddr* mask) {
  // A missing netmask counts as /0, so the caller still gets a complete "address/prefix" text.
  if (mask == nullptr) return 0;
  // The mask's bytes lie at a different offset in each family's socket address, so the family
  // picks both the cast here and the byte count below.
  const void* raw = mask->sa_family == AF_INET
                        ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr)
                        : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
  const auto* bytes = static_cast<const unsigned char*>(raw);
  const int size = mask->sa_family == AF_INET ? 4 : 16;
  int length = 0;
  for (int i = 0; i < size; ++i) length += std::popcount(static_cast<unsigned>(bytes[i]));
  return length;
}

std::string textOf(const sockaddr* addr) {
  // INET6_ADDRSTRLEN leaves room for the longest text of either family, terminator included.
  char buf[INET6_ADDRSTRLEN] = {};
  if (addr->sa_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, buf, sizeof buf);
  } else {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, buf, sizeof buf);
  }
  return buf;
}

std::string hardwareOf(const sockaddr_ll* ll) {
  std::string out;
  for (int i = 0; i < ll->sll_halen; ++i) {
    // Room for a colon, two hex digits and the terminator, the longest piece written per byte.
    char part[4];
    std::snprintf(part, sizeof part, i == 0 ? "%02x" : ":%02x", ll->sll_addr[i]);
    out += part;
  }
  // An address of nothing but zeros, such as the loopback's 00:00:00:00:00:00, becomes the empty
  // string, and so does one of length zero.
  return out.find_first_not_of("0:") == std::string::npos ? "" : out;
}

// Folds getifaddrs' flat list, which has a separate element per link and per address, into one
// entry per reported name. An IPv4 alias label is reported as a name, so eth1:vip gets its own
// entry beside eth1.
std::vector<NetInterface> referenceList() {
  ifaddrs* raw = nullptr;
  EXPECT_EQ(::getifaddrs(&raw), 0);
  // Frees the whole list on return; the entries built below keep their own copies of the names and
  // texts.
  const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> guard(raw, &::freeifaddrs);
  std::vector<NetInterface> list;
  for (const ifaddrs* ifa = raw; ifa != nullptr; ifa = ifa->ifa_next) {
    auto it = std::find_if(list.begin(), list.end(), [&](const NetInterface& i) { return i.name == ifa->ifa_name; });
    if (it == list.end()) {
      NetInterface entry;
      entry.name = ifa->ifa_name;
      entry.index = static_cast<int>(::if_nametoindex(ifa->ifa_name));
      // A label such as eth1:vip has no directory of its own in sysfs; an empty result is taken as
      // MTU 0.
      const std::string mtu = ReadFileFirstLine("/sys/class/net/" + entry.name + "/mtu");
      entry.mtu = mtu.empty() ? 0 : std::atoi(mtu.c_str());
      list.push_back(std::move(entry));
      // push_back may have moved the vector's storage, so the iterator must be taken anew before
      // it is used below.
      it = list.end() - 1;
    }
    // Set before the null check, so an element without an address still contributes its name and
    // flags.
    it->flags = ifa->ifa_flags;
    if (ifa->ifa_addr == nullptr) continue;
    const int family = ifa->ifa_addr->sa_family;
    if (family == AF_PACKET) {
      it->hardwareAddress = hardwareOf(reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr));
    } else if (family == AF_INET || family == AF_INET6) {
      it->addresses.push_back(textOf(ifa->ifa_addr) + "/" + std::to_string(prefixOf(ifa->ifa_netmask)));
    }
  }
  // Stable, so that names sharing an index keep the order in which getifaddrs reported them.
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
  return list;
}

// One line per interface, so a mismatch prints as readable text. The order of interfaces and of
// addresses counts in the comparison. Only the flags are hexadecimal; std::dec must follow them,
// or the MTU and the next index would be hexadecimal too.
std::string describe(const std::vector<NetInterface>& list) {
  std::ostringstream out;
  for (const auto& i : list) {
    out << i.index << " " << i.name << " flags=" << std::hex << i.flags << std::dec << " mtu=" << i.mtu << " hw="
        << i.hardwareAddress << " [";
    for (const auto& a : i.addresses) out << " " << a;
    out << " ]\n";
  }
  return out.str();
}

// ---- The reader against the reference ------------------------------------------------

TEST(NetInterfaceDump, SameListAsTheCLibrary) {
  // The && chain stops at the first command that fails. The veth peers are brought up in their own
  // namespace to give eth1 and veth9 a carrier, while eth2, eth3 and tun0 are never brought up.
  // nodad spares the IPv6 address the tentative phase of duplicate address detection.
  Sh("ip netns add peers && "
     "ip link add eth1 type veth peer name p1 netns peers && ip -n peers link set p1 up && ip link set eth1 up && "
     "ip addr add 192.168.50.2/24 dev eth1 && ip addr add 192.168.50.3/24 dev eth1 && "
     "ip addr add 192.168.51.2/24 dev eth1 label eth1:vip && ip addr add 192.168.52.2/24 dev eth1 label eth1:2 && "
     "ip -6 addr add 2001:db8:50::2/64 dev eth1 nodad && "
     "ip link add eth2 type ifb && ip link set eth2 mtu 9000 && "
     "ip addr add 10.7.0.1 peer 10.7.0.2/32 dev eth2 && ip addr add 10.8.0.1/16 dev eth2 && "
     "ip link add docker0 type bridge && ip addr add 172.17.0.1/16 dev docker0 && ip link set docker0 up && "
     "ip link add veth9 type veth peer name p9 netns peers && ip link set veth9 master docker0 && "
     "ip link set veth9 up && ip -n peers link set p9 up && "
     "ip link add eth3 type ifb && ip tuntap add tun0 mode tun && "
     "ip addr add 10.9.0.1/24 dev tun0");
  const auto read = ReadInterfaces();
  ASSERT_TRUE(read.ok()) << read.error->message;
  const auto reference = referenceList();
  EXPECT_EQ(describe(read.value), describe(reference));
  EXPECT_EQ(describe(ListInterfaces()), describe(reference));
  // The alias labels are there, so the comparison covered them.
  EXPECT_NE(describe(reference).find(" eth1:vip "), std::string::npos);
  // The local end with the peer's prefix length, not 10.7.0.2. The blanks around it make this
  // match a whole address.
  EXPECT_NE(describe(reference).find(" 10.7.0.1/32 "), std::string::npos);
}

// For a link that is up the dump says what its speed file says, for every one of them.
TEST(NetInterfaceDump, LinkSpeedsAsTheSpeedFilesShowThem) {
  const auto speeds = LinkSpeeds();
  ASSERT_TRUE(speeds.contains("eth0"));
  int compared = 0;
  for (const auto& iface : ListInterfaces()) {
    // The kernel refuses to read the speed file of an interface that is down, so there would be
    // nothing to compare.
    if (!iface.isUp()) continue;
    SCOPED_TRACE(iface.name);
    const auto file = ReadFile("/sys/class/net/" + iface.name + "/speed");
    const auto it = speeds.find(iface.name);
    // Where the speed file gives nothing, the dump must have no entry either, rather than a zero
    // or a placeholder.
    if (!file) {
      EXPECT_EQ(it, speeds.end());
      continue;
    }
    ASSERT_NE(it, speeds.end());
    // The sysfs value ends in a newline, so a speed of 10000 has to match "10000\n".
    EXPECT_EQ(std::to_string(it->second) + "\n", *file);
    ++compared;
  }
  // Without this the test could pass with every interface skipped and no speed compared.
  EXPECT_GE(compared, 1);
}

// ---- The first IPv4 address, each case on a network of its own ------------------------

// Builds a fresh network namespace with `setUp` and answers FirstIPv4Address there.
std::string firstAddressOn(const std::string& setUp) {
  // The work happens in a forked child because unshare moves the calling process into the new
  // namespace, and the test itself must stay where it is. The answer comes back through this pipe,
  // a failure through the exit status.
  int out[2];
  if (::pipe(out) != 0) return "<pipe>";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    if (::unshare(CLONE_NEWNET) != 0) ::_exit(2);
    // set -e makes the shell stop at the first failing command even though the set-ups separate
    // theirs with semicolons; the shell inherits the child's new namespace.
    if (std::system(("set -e; " + setUp).c_str()) != 0) ::_exit(3);
    const auto found = FirstIPv4Address(kContainerInterfaces);
    const std::string text = found ? *found : "<none>";
    ::_exit(::write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 4);
  }
  ::close(out[1]);
  std::string text;
  char buf[256];
  // Reads until end of file, which comes only once every write end is closed, the parent's own
  // copy included.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The text shows the raw wait status, not the exit code: a failed set-up exits with 3 and
  // appears as 768, which is 3 * 256.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<child status " + std::to_string(status) + ">";
  return text;
}

TEST(NetInterfaceDump, FirstIPv4AddressOfAnInterfaceShown) {
  struct Case {
    std::string_view name;
    std::string setUp;
    std::string want;
  };
  // The ifb links are never brought up, so these cases also show that link state does not matter.
  // Where eth2 gets its address before eth1, eth1 still wins because it was created first and has
  // the lower index.
  const Case cases[] = {
      {"nothing but the loopback", "ip link set lo up", "<none>"},
      {"no interface up at all", "true", "<none>"},
      {"container interfaces first, by index",
       "ip link set lo up; ip link add docker0 type ifb; ip addr add 172.17.0.1/16 dev docker0; "
       "ip link add veth1 type ifb; ip addr add 169.254.1.1/16 dev veth1; "
       "ip link add eth1 type ifb; ip addr add 10.1.0.5/24 dev eth1; "
       "ip link add eth2 type ifb; ip addr add 10.2.0.5/24 dev eth2",
       "10.1.0.5/24"},
      {"a name like the engine's is hidden too",
       "ip link add dockerish type ifb; ip addr add 172.18.0.1/16 dev dockerish", "<none>"},
      {"an interface that is down counts", "ip link add eth1 type ifb; ip addr add 10.0.0.5/24 dev eth1",
       "10.0.0.5/24"},
      {"IPv6 only on the first, IPv4 on the second",
       "ip link add eth1 type ifb; ip -6 addr add 2001:db8::2/64 dev eth1 nodad; "
       "ip link add br-lan type ifb; ip addr add 192.168.10.5/24 dev br-lan",
       "192.168.10.5/24"},
      {"the index decides, not the order addresses were added",
       "ip link add eth1 type ifb; ip link add eth2 type ifb; ip addr add 10.2.0.5/24 dev eth2; "
       "ip addr add 10.1.0.5/24 dev eth1",
       "10.1.0.5/24"},
      {"the first of several on one interface",
       "ip link add eth1 type ifb; ip addr add 10.1.0.5/24 dev eth1; ip addr add 10.3.0.5/16 dev eth1",
       "10.1.0.5/24"},
      {"a point-to-point address is the local one",
       "ip link add eth1 type ifb; ip addr add 10.7.0.1 peer 10.7.0.2/32 dev eth1", "10.7.0.1/32"},
      {"an alias label of a container interface is hidden with it",
       "ip link add veth1 type ifb; ip addr add 10.5.0.1/24 dev veth1 label veth1:1; "
       "ip link add eth1 type ifb; ip addr add 10.6.0.1/24 dev eth1",
       "10.6.0.1/24"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // Each call has its own namespace, so the cases can reuse names such as eth1 without meeting
    // one another's links.
    EXPECT_EQ(firstAddressOn(c.setUp), c.want);
  }
}

}  // namespace
}  // namespace korvane
