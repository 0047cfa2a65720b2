import QtQuick 2.15
import QtQuick.Controls 2.15
import Brimsel 1.0
import "../ui"

// Picks whom to give access to and grants it in one go.
Scaffold {
    id: page
    objectName: "AddPeoplePage"
    property var controller: null
    pageTitle: qsTr("Add people and groups")
}
