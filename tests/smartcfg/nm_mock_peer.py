#!/usr/bin/python3
"""torvix-cli smartconfig against a mock NetworkManager on a private system
bus: the scans it requests must carry exactly the probe records, in order,
on the connected Wi-Fi device."""
import os
import subprocess
import sys
import tempfile

import dbus
import dbusmock
from dbusmock.templates.networkmanager import DeviceState

ACCESS_POINT = "A0:B1:C2:D3:E4:F5"


def main():
    cli = sys.argv[1]
    dbusmock.DBusTestCase.start_system_bus()
    server, _ = dbusmock.DBusTestCase.spawn_server_template("networkmanager", {}, stdout=subprocess.DEVNULL)
    try:
        bus = dbusmock.DBusTestCase.get_dbus(system_bus=True)
        manager = bus.get_object("org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager")
        mock = dbus.Interface(manager, dbusmock.MOCK_IFACE)
        mock.AddWiFiDevice("mock_Wifi0", "wlp3s0", DeviceState.DISCONNECTED)
        device = mock.AddWiFiDevice("mock_Wifi1", "wlp4s0", DeviceState.ACTIVATED)
        ap = mock.AddAccessPoint(device, "Mock_AP1", "office", ACCESS_POINT, 0, 2437, 5400, 82, 0x400)
        wireless = dbus.Interface(bus.get_object("org.freedesktop.NetworkManager", device), dbusmock.MOCK_IFACE)
        wireless.AddProperty("org.freedesktop.NetworkManager.Device.Wireless", "ActiveAccessPoint", dbus.ObjectPath(ap))

        expected = subprocess.run([cli, "smartconfig", "secret-key-of-20chr", "--dry-run", "--bssid", ACCESS_POINT],
                                  capture_output=True, check=True).stdout.split(b"\n")[:-1]
        run = subprocess.run([cli, "smartconfig", "secret-key-of-20chr", "--backend", "nm", "--interval", "0"],
                             capture_output=True, env=os.environ)
        assert run.returncode == 0, (run.returncode, run.stdout, run.stderr)
        assert ACCESS_POINT.encode() in run.stdout and b"(office)" in run.stdout, run.stdout

        calls = wireless.GetMethodCalls("RequestScan")
        scanned = [bytes(options["ssids"][0]) for _, (options,) in calls]
        assert all(len(options["ssids"]) == 1 for _, (options,) in calls)
        assert scanned == expected, (scanned, expected)
        other = dbus.Interface(bus.get_object("org.freedesktop.NetworkManager",
                                              "/org/freedesktop/NetworkManager/Devices/mock_Wifi0"),
                               dbusmock.MOCK_IFACE)
        assert not other.GetMethodCalls("RequestScan"), "only the connected adapter scans"
        print("%d scans recorded" % len(scanned))
    finally:
        server.terminate()
        server.wait()
        dbusmock.DBusTestCase.stop_dbus(dbusmock.DBusTestCase.system_bus_pid)


if __name__ == "__main__":
    main()
