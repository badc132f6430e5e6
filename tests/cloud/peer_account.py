"""The reference peer's view of the account record in a flash image.

  peer_account.py decode <flash.bin> <sim key hex>
      prints the stored account as key=value lines
  peer_account.py encode <flash.bin> <sim key hex>
      stores the sample account below at 0xE1000
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "cloudpeer"))

import cloudpeer as peer  # noqa: E402

SAMPLE = {
    "uin": 18446744073709551615,
    "uin_text": "18446744073709551615",
    "token": bytes(range(250)),
    "sim_reg": b"sim-registration",
    "key": bytes(range(100, 116)),
    "lists": [
        [("10.1.2.%d" % i, 443 + i, 5 + i) for i in range(5)],
        [("a.example", 8080, 8)],
        [],
        [("255.255.255.255", 14000, 20), ("host-with-20-chars.x", 60000, 8)],
    ],
    "ota": 77,
    "bound": 1,
}


def main():
    op, path, key = sys.argv[1], sys.argv[2], bytes.fromhex(sys.argv[3])
    if op == "encode":
        image = peer.encode_account_image(SAMPLE, key)
        with open(path, "r+b") as f:
            f.seek(peer.ACCOUNT_ADDR)
            f.write(image)
        return 0
    with open(path, "rb") as f:
        f.seek(peer.ACCOUNT_ADDR)
        image = f.read(4 + 1024)
    acc = peer.decode_account_image(image, key)
    for name in ("uin", "uin_text", "ota", "bound"):
        print("%s=%s" % (name, acc[name]))
    for name in ("token", "sim_reg", "key"):
        print("%s=%s" % (name, acc[name].hex()))
    for i, entries in enumerate(acc["lists"]):
        print("list%d=%s" % (i, ";".join("%s,%d,%d" % e for e in entries)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
