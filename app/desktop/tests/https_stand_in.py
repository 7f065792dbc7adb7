"""Serving a stand-in's request handler over HTTPS on 127.0.0.1: a free port,
printed on the first line of standard output, then requests until stopped."""
import http.server
import ssl


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def serve(handler, certificate, key):
    server = _Server(("127.0.0.1", 0), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_port, flush=True)
    server.serve_forever()
