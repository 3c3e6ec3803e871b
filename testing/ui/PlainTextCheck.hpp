#pragma once

// Texts from outside (device names, messages) must never be read as markup:
// Qt's AutoText renders rich text and loads <img src>. This check fails the
// test for every text item below root whose textFormat is not plain.
//
//   WexTesting::expectPlainTextOnly(view->rootObject());

class QObject;

namespace WexTesting {

// Fails the test once per object with a textFormat other than plain text
// (Qt Quick Text, TextEdit, controls' labels, QLabel), naming it.
void expectPlainTextOnly(QObject* root);

} // namespace WexTesting
