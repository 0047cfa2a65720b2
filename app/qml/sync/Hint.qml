import QtQuick 2.15
import QtQuick.Controls 2.15
import Brimsel 1.0

// A small explanation in the secondary text colour under a card.
Label {
    x: 16
    width: parent ? parent.width - 32 : implicitWidth
    wrapMode: Text.Wrap
    font.pixelSize: 13
    color: BrandMarks.theme(false, null).secondary
}
