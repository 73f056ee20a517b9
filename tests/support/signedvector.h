#pragma once

// A message signed by hand (docs/TRUST.md's Python, with a key made for it):
// bob's device bob-phone to alice, with a content document. Any change to how
// the signed bytes are built makes it fail.

namespace SignedVector {

inline constexpr char kItem[] =
    R"({"id":"41","from":"bob","to":"alice","createdAt":"2027-01-05T04:00:01.250Z","encrypted":true,"text":"c2VhbGVkIHRleHQgb2YgdGhlIG1lc3NhZ2U=","iv":"AAECAwQFBgcICQoL","content":{"iv":"DA0ODxAREhMUFRYX","text":"c2VhbGVkIGNvbnRlbnQ="},"recipientKeys":[{"deviceId":"Alice-Laptop","encryptedKey":"d3JhcHBlZCBmb3IgYWxpY2U="}],"senderKeys":[{"deviceId":"bob-phone","encryptedKey":"d3JhcHBlZCBmb3IgYm9i"},{"deviceId":"Bob-Desk","encryptedKey":"d3JhcHBlZCBmb3IgYm9iIGRlc2s="}],"signature":{"device":"bob-phone","clientMessageId":"0f1e2d3c4b5a69788796a5b4c3d2e1f0","sentAt":"2027-01-05T04:00:00.875Z","value":"M4daNQaumkxR9wFb314Ica65Mj5ECvK1cKqIz2Eps3pJaLc+yarheeFaDtqITvVPdbWuPgZ+d2e3YFoeeTauhRThhn9kKHOz4Iw7DNglgwtdkhIcd/wr3IKPu2nnPq5uYqoz6Fv2oRS3nz4Y9IWM9qFDBrDYwDd3E+kbfnJyKclHJcEBYlwtdHHKNEzQOx7UAnjX0irXbR0381Yq5ZkPNnxdFc25Sjh0HbHAh43mm7zZvHu7PIYfX6M/UyWuwIz2HmF6QXWkbc5QqMpldMclYQxFKcOVJs1HwSa0e7ojkWkHTTgSoPBUtPdT7Vdea1pbQriUFE4N+olIHy84Ab2XDQ=="}})";
inline constexpr char kPublicKeyBase64[] =
    "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAlv3FWHkwRBbYPEvon4WRCSwTN/eNa+W4QCKrszkNuz5/"
    "uPQIYfolHxEvmqQ214gtO8m266e8uK2XC1vAuxYrmgH2tFLAxNU+Vxnl18cvj92bG4T9HAapso+b/"
    "7dQXUyZwztG0duMmmj4vjbGlNH9z+uACDC8ZGztQdLlX6pEOIWyuPIrmecz1VXDkPgV5Vm44ICoQ7LJ1SAFxE4GRvMiHYHm5+"
    "S6JW27Xn9cq9e39Wxgsjxlxhul7emftR21RCvX9v66LZJ6OKbjQAr3JcABAEj8lU9aJxSEFyzqWzq0EbJ3w4u8keO+wjtr1vzmXdxaDbA7XaGv/"
    "pzLA+nIZlglIQIDAQAB";

} // namespace SignedVector
