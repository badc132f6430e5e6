#!/usr/bin/python3
"""Writes the expected profile file of every model type for the sample
record below, from the table of keys a profile holds (which keys, in which
section, for which model types, in which form). Kept apart from the C++
writer on purpose: the export test compares that writer's output with
these files byte for byte.

Usage: make_profiles.py OUTPUT_DIR
"""
import os
import sys

# The sample record (the same values as kSample in profile_test.cpp).
R = dict(
    ssid="factory-ap", encry=2, key_format=1, key_id=3, key="abcdefghijklm",
    net_mode=1, ip="10.1.2.3", mask="255.255.0.0", gateway="10.1.0.1", dns="10.1.0.2",
    ppp_user="pppuser", ppp_password="ppppass", auto_mode=0,
    protocol=1, role=0, host="server.example", timeout=0, port=8899,
    work_type=1, domain="mod-a",
    bssid_fixed=1, bssid=bytes([0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC]),
    channel_fixed=1, channel=6, channel_list=0x3FFF, net_type=1, adhoc=1,
    bg_mode=1, max_rate=3, baud=57600, byte_size=0, stop_bits=2, parity=1,
    frame_period=50, frame_length=512, escape_char=0x1B, escape_time=300,
    web_enable=1, web_port=8080, gpio1=2, command_mode=1, roaming=1, retry=5,
    password="abc123", aodv=(1, 0, 1, 0, -70), ssid_broadcast=1, power_save=1,
    wps_mode=1, pin="12345670", aolm_enable=1, aolm_ssid="backup", aolm_encrypt=1,
    aolm_key="87654321", ddns_enable=1, ddns_user="duser", ddns_password="dpass",
    upnp=1, device_name="dev-one", country=3, port_mode=2,
)


def rows(t, r):
    """(section, key, value) in the order written, for model type t."""
    out = []

    def put(section, key, value, when=True):
        if when:
            out.append((section, key, str(value)))

    enc = r["encry"]
    put("Base Set", "Version", t)
    put("Wireless Set", "Work Type", r["work_type"], t >= 6)
    put("Wireless Set", "Ssid", r["ssid"])
    put("Wireless Set", "Encry", enc)
    put("Wireless Set", "KeyType", r["key_format"] if enc != 0 else 0)
    put("Wireless Set", "KeyId", r["key_id"] if enc in (1, 2) else 0)
    put("Wireless Set", "Key", r["key"] if enc != 0 else "")
    put("Net Set", "Net Type", r["net_mode"])
    for key, field in (("IpAddr", "ip"), ("Mask", "mask"), ("NetGate", "gateway"), ("Dns", "dns")):
        put("Net Set", key, r[field])
    put("Net Set", "PPP User", r["ppp_user"], t == 2)
    put("Net Set", "PPP PW", r["ppp_password"], t == 2)
    put("Net Set", "Dns Name", r["domain"], t >= 6)
    put("Auto Mode", "ModeEn", r["auto_mode"])
    put("Auto Mode", "Protocol", r["protocol"])
    put("Auto Mode", "CsMode", r["role"])
    put("Auto Mode", "Host", r["host"] if r["role"] == 0 else "")
    put("Auto Mode", "PassTime", r["timeout"] if r["role"] == 1 else 0)
    put("Auto Mode", "Port", r["port"])
    put("Uart Set", "BaudRate", r["baud"])
    put("Uart Set", "DataBit", r["byte_size"])
    put("Uart Set", "StopBit", r["stop_bits"])
    put("Uart Set", "Parity", r["parity"])
    put("Advance Wireless Set", "ChList", "%x" % r["channel_list"])
    put("Advance Wireless Set", "ChSet", r["channel"] if r["channel_fixed"] == 1 else 0)
    put("Advance Wireless Set", "NetType", r["net_type"])
    put("Advance Wireless Set", "AdhocAutoBuild", r["adhoc"] if r["net_type"] != 0 else 0)
    put("Advance Wireless Set", "BgMode", r["bg_mode"])
    put("Advance Wireless Set", "MaxRate", r["max_rate"])
    put("Advance Wireless Set", "Bssid", r["bssid"].hex() if r["bssid_fixed"] else 0)
    put("Advance Wireless Set", "ReConNum", r["retry"])
    put("Advance Wireless Set", "RoamEn", r["roaming"])
    put("Advance Wireless Set", "WPSM", r["power_save"], t >= 9)
    put("Advance Wireless Set", "Enable SSID Broadcast", r["ssid_broadcast"], t >= 6)
    for key, value in zip(("Gateway", "Gratuitous", "Dest Only", "Rrepack", "Signal"), r["aodv"]):
        put("AODV Set", key, value, t == 4)
    put("Advance System Set", "EscapePeriod", r["frame_period"], t < 8)
    put("Advance System Set", "EscapeTime", r["escape_time"], t < 8)
    put("Advance System Set", "Escape", "%02x" % r["escape_char"], t < 8)
    put("Advance System Set", "EscapeLength", r["frame_length"], t < 9)
    put("Advance System Set", "WebsEn", r["web_enable"])
    put("Advance System Set", "WebsPort", r["web_port"] if r["web_enable"] else 0)
    put("Advance System Set", "Gpio1Mode", r["gpio1"])
    put("Advance System Set", "ComMode", r["command_mode"])
    put("Advance System Set", "Key", r["password"])
    late = t >= 8
    put("Advance System Set", "Aolm Enable", r["aolm_enable"], late)
    put("Advance System Set", "Aolm SSID", r["aolm_ssid"], late)
    put("Advance System Set", "Aolm Encry", r["aolm_encrypt"], late)
    put("Advance System Set", "Aolm Key", r["aolm_key"], late)
    put("Advance System Set", "DDNS", r["ddns_enable"], late)
    put("Advance System Set", "DDNS User Name", r["ddns_user"], late)
    put("Advance System Set", "DDNS Password", r["ddns_password"], late)
    put("Advance System Set", "UPNP", r["upnp"], late)
    put("Advance System Set", "Device Name", r["device_name"], late)
    put("Advance System Set", "Country", r["country"], late)
    put("Wireless Set", "WPS", r["wps_mode"], late)
    put("Wireless Set", "PIN", r["pin"], late)
    put("Advance System Set", "Portm", r["port_mode"], late)
    return out


def render(entries):
    """A new file: sections in the order first written, each key at the end
    of its section, CRLF lines, one blank line between sections."""
    sections = {}
    for section, key, value in entries:
        sections.setdefault(section, []).append("%s=%s" % (key, value))
    blocks = ["\r\n".join(["[%s]" % name] + lines) + "\r\n" for name, lines in sections.items()]
    return "\r\n".join(blocks).encode("ascii")


def main():
    out_dir = sys.argv[1]
    for t in range(1, 11):
        with open(os.path.join(out_dir, "profile_type%d.cfg" % t), "wb") as f:
            f.write(render(rows(t, R)))


if __name__ == "__main__":
    main()
