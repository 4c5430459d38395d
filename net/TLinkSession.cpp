/*
 * Copies one proxy's settings onto a socket's proxy object, credentials included even when
 * authentication is off.
 */
#include "net/TLinkSession.h"

#include "net/sockets/svBaseProxy.h"

void ApplyLinkProxy(const TLinkProxy& from, TsvBaseProxy& to) {
    to.ProxyActive = from.on;
    to.ProxyPeer.HostName = from.host;
    to.ProxyPeer.Port = from.port;
    to.UseAuth = from.auth;
    to.ProxyUser = from.user;
    to.ProxyPassword = from.password;
}
