"""The translation check over a small tree of its own: complete catalogues
pass; a new text, an English plural without its forms and a translation that
loses a placeholder fail, each named."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "..", "scripts",
                      "check_translations.py")

RU = """<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="en">
<context><name>Page</name>
<message><source>Retry %1</source><translation>{retry}</translation></message>
</context>
<context><name>L</name>
<message numerus="yes"><source>%n file(s)</source><translation>
<numerusform>%n файл</numerusform><numerusform>%n файла</numerusform><numerusform>%n файлов</numerusform>
</translation></message>
</context>
</TS>
"""
EN = """<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context><name>L</name>
<message numerus="yes"><source>%n file(s)</source><translation{en_type}>
<numerusform>%n file</numerusform><numerusform>%n files</numerusform>
</translation></message>
</context>
</TS>
"""


class CheckTranslationsTest(unittest.TestCase):
    def run_check(self, qml_text="", retry="Повторить %1", en_type=""):
        with tempfile.TemporaryDirectory() as root:
            for folder in ("app/src", "app/qml", "app/i18n"):
                os.makedirs(os.path.join(root, folder))
            with open(os.path.join(root, "app/src/l.cpp"), "w") as f:
                f.write('QString f(const X& x, int n) { return x.translate("L", "%n file(s)", '
                        'nullptr, n); }\n')
            with open(os.path.join(root, "app/qml/Page.qml"), "w") as f:
                f.write(textwrap.dedent(f"""\
                    import QtQuick 2.15
                    Item {{
                        property string a: qsTr("Retry %1")
                        {qml_text}
                    }}
                    """))
            with open(os.path.join(root, "app/i18n/brimsel_ru.ts"), "w") as f:
                f.write(RU.format(retry=retry))
            with open(os.path.join(root, "app/i18n/brimsel_en.ts"), "w") as f:
                f.write(EN.format(en_type=en_type))
            done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
            return done.returncode, done.stdout

    def test_complete_catalogues_pass(self):
        self.assertEqual(self.run_check(), (0, ""))

    def test_a_new_text_fails(self):
        code, out = self.run_check('property string b: qsTr("Sign out")')
        self.assertEqual(code, 1)
        self.assertIn("brimsel_ru.ts: [Page] 'Sign out' has no translation", out)

    def test_an_unfinished_english_plural_fails(self):
        code, out = self.run_check(en_type=' type="unfinished"')
        self.assertEqual(code, 1)
        self.assertIn("brimsel_en.ts: [L] '%n file(s)' has no translation", out)

    def test_a_lost_placeholder_fails(self):
        code, out = self.run_check(retry="Повторить")
        self.assertEqual(code, 1)
        self.assertIn("does not keep the placeholders ['%1']", out)


if __name__ == "__main__":
    unittest.main()
