#pragma once

#include <QString>

// The receipt printer as the key `printer` of the section "Receipt" names it:
//   empty                  the system's default printer (CUPS, through Qt)
//   escpos://HOST:PORT     an ESC/POS printer on the network (raw TCP; port 9100 when left out)
//   escpos:/dev/usb/lp0    an ESC/POS printer's device file (USB)
//   escpos-cups:QUEUE      an ESC/POS printer behind a raw CUPS queue
struct PrinterAddress {
    enum class Kind { System, Network, Device, CupsQueue, Invalid };
    static constexpr int kDefaultPort = 9100;

    Kind kind = Kind::System;
    QString host;
    int port = kDefaultPort;
    QString path; // Device
    QString queue; // CupsQueue

    static PrinterAddress parse(const QString& text);
    bool escPos() const { return kind == Kind::Network || kind == Kind::Device || kind == Kind::CupsQueue; }
    // How tips name the printer: "192.168.1.50:9100", "/dev/usb/lp0", "CUPS 队列 POS58".
    QString display() const;
};
