/*
 * Checks gvr's address helpers. usableAddresses reduces a system list to private IPv4 addresses,
 * each kept once. It ranks them 192.168 networks first, then 10., then 172.16–31, with 192.168.56
 * last, and keeps the system's order within a rank. interfaceAddresses is checked on the real
 * machine. listeningAddress keeps a stored choice only while it is listed verbatim.
 */
#include "remote/LocalAddresses.h"

#include <gtest/gtest.h>

#include <algorithm>

using Addresses = std::vector<std::string>;

TEST(LocalAddresses, HomeNetworksComeFirstAndVirtualBoxLastInTheSystemsOrderOtherwise)
{
    EXPECT_EQ(gvr::usableAddresses({"10.0.0.5", "192.168.56.1", "172.20.1.2", "192.168.1.7"}),
              (Addresses{"192.168.1.7", "10.0.0.5", "172.20.1.2", "192.168.56.1"}));

    // Equal ranks keep the order the system listed them in.
    EXPECT_EQ(gvr::usableAddresses({"192.168.56.9", "172.31.0.1", "10.9.0.1", "192.168.0.20", "172.16.5.5",
                                    "10.1.0.1", "192.168.56.2", "192.168.178.3"}),
              (Addresses{"192.168.0.20", "192.168.178.3", "10.9.0.1", "10.1.0.1", "172.31.0.1", "172.16.5.5",
                         "192.168.56.9", "192.168.56.2"}));
}

// This list holds loopback, IPv6, public, shared and link-local addresses, neighbours just outside
// 172.16/12 and 192.168/16, malformed strings and a duplicate 10.0.0.5. Only four addresses
// survive, in rank order.
TEST(LocalAddresses, OnlyPrivateIpv4AddressesAreKeptEachOnce)
{
    const Addresses listed = {
        "127.0.0.1",
        "::1",
        "fe80::5054:ff:fe12:3456",
        "fd12:3456::1",
        "192.0.2.2",
        "8.8.8.8",
        "100.64.0.1",
        "169.254.10.1",
        "172.15.0.1",
        "172.32.0.1",
        "192.169.0.1",
        "11.0.0.1",
        "10.0.0",
        "10.0.0.256",
        "10.0.0.1.5",
        "",
        "010.0.0.1x",
        "10.0.0.5",
        "10.0.0.5",
        "127.0.0.2",
        "172.16.0.1",
        "172.31.255.1",
        "192.168.0.1",
        "0.0.0.0",
    };
    EXPECT_EQ(gvr::usableAddresses(listed),
              (Addresses{"192.168.0.1", "10.0.0.5", "172.16.0.1", "172.31.255.1"}));
    EXPECT_TRUE(gvr::usableAddresses({}).empty());
}

TEST(LocalAddresses, ThisComputersInterfacesGiveNoLoopbackOrPublicAddress)
{
    const auto listed = gvr::interfaceAddresses();
    // The raw list is expected to contain loopback, so the machine needs a loopback interface;
    // each listed address must appear exactly once.
    EXPECT_NE(std::find(listed.begin(), listed.end(), "127.0.0.1"), listed.end());
    for (const auto& a : listed)
        EXPECT_EQ(std::count(listed.begin(), listed.end(), a), 1) << a;

    const auto usable = gvr::usableAddresses(listed);
    for (const auto& a : usable)
    {
        EXPECT_TRUE(gvr::isPrivateAddress(a)) << a;
        EXPECT_NE(std::find(listed.begin(), listed.end(), a), listed.end()) << a;
    }
    // This is the reverse check: every private address the system lists must survive the filter.
    for (const auto& a : listed)
        if (gvr::isPrivateAddress(a))
            EXPECT_NE(std::find(usable.begin(), usable.end(), a), usable.end()) << a;
}

TEST(LocalAddresses, TheStoredChoiceIsKeptWhileTheComputerHasItElseTheBestAddressIsTaken)
{
    const Addresses studio = {"127.0.0.1", "10.0.0.5", "192.168.56.1", "192.168.1.7", "203.0.113.9"};
    const struct
    {
        std::string stored;
        Addresses listed;
        std::string expected;
    } cases[] = {
        {"", studio, "192.168.1.7"},
        {"10.0.0.5", studio, "10.0.0.5"}, // though a better one is there
        {"192.168.56.1", studio, "192.168.56.1"},
        {"10.0.0.6", studio, "192.168.1.7"}, // gone
        {"10.0.0", studio, "192.168.1.7"},   // a prefix is not the address
        {"127.0.0.1", studio, "127.0.0.1"},  // tools and tests keep the server on loopback
        {"10.0.0.5", {"127.0.0.1", "203.0.113.9"}, ""},
        {"", {}, ""},
    };
    // A stored address wins even over a better-ranked one, and loopback is kept when stored. A
    // stored value that is absent, or only a prefix, falls back to the top-ranked usable address.
    // With nothing usable the answer is empty.
    for (const auto& c : cases)
        EXPECT_EQ(gvr::listeningAddress(c.stored, c.listed), c.expected) << "stored " << c.stored;
}
