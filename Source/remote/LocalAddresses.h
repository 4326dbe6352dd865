#pragma once

#include <string>
#include <vector>

namespace gvr
{

/** True for a dotted IPv4 text of exactly four decimal parts, each at most 255, in a private range:
    10.x, 172.16-31.x or 192.168.x. */
bool isPrivateAddress(const std::string& text);

/** The addresses a phone can reach this computer at, out of the texts the system lists for its
    interfaces: private IPv4 only (never 127.0.0.1), each once, best first. Home and office networks
    (192.168.x) come first, then 10.x, then 172.16-31.x (often a container or VPN bridge), and last
    192.168.56.x, VirtualBox's host-only network, which no phone reaches. Equal ranks keep the system's
    order. */
std::vector<std::string> usableAddresses(const std::vector<std::string>& listed);

/** The address the remote display listens on, given the user's stored choice and the texts the system
    lists for its interfaces: the stored choice while the computer has it (a network that comes up later
    and ranks higher does not take its place), else the best of usableAddresses(), else empty (no
    private address: the server listens on all interfaces and no page address can be shown). */
std::string listeningAddress(const std::string& stored, const std::vector<std::string>& listed);

/** Every address of every network interface as text, IPv4 and IPv6, each once, in the system's order;
    empty when the system cannot list them. */
std::vector<std::string> interfaceAddresses();

} // namespace gvr
