#!/usr/bin/python3
"""Prints the text of the LibreOffice Writer document that has the focus,
asked through UNO: writer_text.py PIPE_NAME. Run by Debian's own python3
(python3-uno); exits 1 while LibreOffice does not answer yet."""
import sys

import uno


def main():
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    try:
        context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % sys.argv[1])
    except Exception:
        return 1
    desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
    document = desktop.getCurrentComponent()
    if document is None or not hasattr(document, "getText"):
        return 1
    sys.stdout.write(document.getText().getString())
    return 0


if __name__ == "__main__":
    sys.exit(main())
