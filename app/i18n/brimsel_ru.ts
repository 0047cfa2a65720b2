<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU" sourcelanguage="en">
<context>
    <name>AboutPage</name>
    <message>
        <source>About</source>
        <translation>О программе</translation>
    </message>
    <message>
        <source>Corporate drive</source>
        <translation>Корпоративный диск</translation>
    </message>
    <message>
        <source>Privacy policy</source>
        <translation>Политика конфиденциальности</translation>
    </message>
    <message>
        <source>Open source licenses</source>
        <translation>Лицензии открытых компонентов</translation>
    </message>
    <message>
        <source>Client protocol %1</source>
        <translation>Протокол клиента %1</translation>
    </message>
</context>
<context>
    <name>AccountPage</name>
    <message>
        <source>Error: </source>
        <translation>Ошибка: </translation>
    </message>
    <message>
        <source>Network and transfer</source>
        <translation>Сеть и передача</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Disconnect server</source>
        <translation>Отключить сервер</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Signed in as</source>
        <translation>Вы вошли как</translation>
    </message>
    <message>
        <source>Sign out</source>
        <translation>Выйти</translation>
    </message>
    <message>
        <source>Organization</source>
        <translation>Организация</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Устройство</translation>
    </message>
    <message>
        <source>Policy requires the Brimsel code to open the app</source>
        <translation>Политика требует код Brimsel при входе в приложение</translation>
    </message>
    <message>
        <source>Interface language</source>
        <translation>Язык интерфейса</translation>
    </message>
    <message>
        <source>Proxy, organisation certificates and transfer speed for this server.</source>
        <translation>Прокси, сертификаты организации и скорость передачи для этого сервера.</translation>
    </message>
    <message>
        <source>Self-check</source>
        <translation>Самопроверка</translation>
    </message>
    <message>
        <source>Network, certificate, sign-in, policy and disk</source>
        <translation>Сеть, сертификат, вход, политика и диск</translation>
    </message>
    <message>
        <source>About</source>
        <translation>О программе</translation>
    </message>
    <message>
        <source>Sign out and remove server %1 from the app? To use it again you will need to enter the address and sign in. Files on the device are not deleted.</source>
        <translation>Выйти и убрать сервер %1 из приложения? Чтобы снова работать с ним, понадобится ввести адрес и войти. Файлы на устройстве не удаляются.</translation>
    </message>
</context>
<context>
    <name>AddPeoplePage</name>
    <message>
        <source>Add people and groups</source>
        <translation>Добавить людей и группы</translation>
    </message>
    <message>
        <source>People</source>
        <translation>Люди</translation>
    </message>
    <message>
        <source>Groups</source>
        <translation>Группы</translation>
    </message>
    <message>
        <source>Partners</source>
        <translation>Контрагенты</translation>
    </message>
    <message>
        <source>Grant access (%1)</source>
        <translation>Выдать доступ (%1)</translation>
    </message>
    <message>
        <source>Departments</source>
        <translation>Подразделения</translation>
    </message>
    <message>
        <source>No one in this department</source>
        <translation>В подразделении никого нет</translation>
    </message>
    <message>
        <source>Show more</source>
        <translation>Показать ещё</translation>
    </message>
    <message>
        <source>Filter groups by name</source>
        <translation>Фильтр групп по имени</translation>
    </message>
    <message>
        <source>Name or tax ID</source>
        <translation>Название или ИНН</translation>
    </message>
    <message>
        <source>LDAP group name</source>
        <translation>Название группы LDAP</translation>
    </message>
    <message>
        <source>Colleague email or name</source>
        <translation>Почта или ФИО сотрудника</translation>
    </message>
    <message>
        <source>Nobody found</source>
        <translation>Никого не нашли</translation>
    </message>
    <message>
        <source>Start typing a name or email. You can pick several people.</source>
        <translation>Начните вводить имя, фамилию или почту. Можно отметить нескольких.</translation>
    </message>
    <message>
        <source>No groups available.</source>
        <translation>Групп для выдачи нет.</translation>
    </message>
    <message>
        <source>Find the organization, then share with the whole group or open it to pick a representative.</source>
        <translation>Найдите организацию, затем выдайте доступ всей группе или откройте её, чтобы выбрать представителя.</translation>
    </message>
    <message>
        <source>Access granted</source>
        <translation>Доступ открыт</translation>
    </message>
    <message>
        <source>system</source>
        <translation>системная</translation>
    </message>
    <message>
        <source>Tax ID </source>
        <translation>ИНН </translation>
    </message>
    <message>
        <source>Whole group</source>
        <translation>Всей группе</translation>
    </message>
    <message>
        <source>Show representatives</source>
        <translation>Показать представителей</translation>
    </message>
    <message>
        <source>%1 in group</source>
        <translation>В группе %1</translation>
    </message>
    <message>
        <source>Have an account: %1, not signed in yet: %2</source>
        <translation>Есть в системе: %1, ещё не входили: %2</translation>
    </message>
</context>
<context>
    <name>BulkActions</name>
    <message>
        <source>Done: %1, failed: %2. Check your permissions for those items.</source>
        <translation>Готово: %1, не получилось: %2. Проверьте права на эти объекты.</translation>
    </message>
    <message numerus="yes">
        <source>Tag &quot;%1&quot; added to %n item(s)</source>
        <translation>
            <numerusform>Тег «%1» у %n объекта</numerusform>
            <numerusform>Тег «%1» у %n объектов</numerusform>
            <numerusform>Тег «%1» у %n объектов</numerusform>
        </translation>
    </message>
    <message>
        <source>Your organization has no tags yet. Create the first one.</source>
        <translation>В организации пока нет тегов. Создайте первый.</translation>
    </message>
</context>
<context>
    <name>BulkBar</name>
    <message>
        <source>Copy</source>
        <translation>Копировать</translation>
    </message>
    <message>
        <source>Move</source>
        <translation>Переместить</translation>
    </message>
    <message>
        <source>Tag</source>
        <translation>Тег</translation>
    </message>
    <message>
        <source>Trash</source>
        <translation>В корзину</translation>
    </message>
</context>
<context>
    <name>CacheTile</name>
    <message>
        <source>File cache</source>
        <translation>Кеш файлов</translation>
    </message>
    <message>
        <source>Locked until the server is reachable: offline copies open only for the period your organization allows.</source>
        <translation>Закрыт до связи с сервером: без сети копии открываются не дольше срока, который задала организация.</translation>
    </message>
    <message>
        <source>Copies of opened files and thumbnails. Sync folders are not affected.</source>
        <translation>Копии открытых файлов и миниатюр. Папки синхронизации не затрагиваются.</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Очистить</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 из %2</translation>
    </message>
    <message>
        <source>Cache cleared, %1 freed</source>
        <translation>Кеш очищен, освобождено %1</translation>
    </message>
    <message>
        <source>Error: %1</source>
        <translation>Ошибка: %1</translation>
    </message>
</context>
<context>
    <name>CameraPage</name>
    <message>
        <source>Take a photo</source>
        <translation>Снять камерой</translation>
    </message>
    <message>
        <source>Switch camera</source>
        <translation>Другая камера</translation>
    </message>
    <message>
        <source>Take photo</source>
        <translation>Снять</translation>
    </message>
</context>
<context>
    <name>CertificatePicker</name>
    <message>
        <source>Add certificate</source>
        <translation>Добавить сертификат</translation>
    </message>
</context>
<context>
    <name>ChoiceDialog</name>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>CommentsPage</name>
    <message>
        <source>Comments</source>
        <translation>Комментарии</translation>
    </message>
    <message>
        <source>Your comment</source>
        <translation>Ваш комментарий</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Изменить</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Comment</source>
        <translation>Комментарий</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>No comments yet. Write the first one: the owner will be notified.</source>
        <translation>Комментариев пока нет. Напишите первый: владелец получит уведомление.</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Отправить</translation>
    </message>
    <message>
        <source>The server keeps repeating the same page of comments; the comments loaded so far are shown.</source>
        <translation>Сервер повторяет одну и ту же страницу комментариев; показаны комментарии, загруженные до неё.</translation>
    </message>
    <message>
        <source>You</source>
        <translation>Вы</translation>
    </message>
    <message>
        <source>edited</source>
        <translation>изменён</translation>
    </message>
    <message>
        <source>Read in full</source>
        <translation>Читать целиком</translation>
    </message>
</context>
<context>
    <name>DatePickerPage</name>
    <message>
        <source>Pick a date</source>
        <translation>Указать дату</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>DoctorPage</name>
    <message>
        <source>Self-check</source>
        <translation>Самопроверка</translation>
    </message>
    <message>
        <source>Error: </source>
        <translation>Ошибка: </translation>
    </message>
    <message>
        <source>Checks network, certificate, sign-in, policy and the drive. Press &quot;Run check&quot;.</source>
        <translation>Проверка сети, сертификата, входа, политики и диска. Нажмите «Проверить».</translation>
    </message>
    <message>
        <source>Check</source>
        <translation>Проверить</translation>
    </message>
    <message>
        <source>Check and send report</source>
        <translation>Проверить и отправить отчёт</translation>
    </message>
    <message>
        <source>Save report for support</source>
        <translation>Сохранить отчёт для поддержки</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Fixed</source>
        <translation>Исправлено</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Внимание</translation>
    </message>
    <message>
        <source>Failure</source>
        <translation>Сбой</translation>
    </message>
    <message>
        <source>Result: %1</source>
        <translation>Итог: %1</translation>
    </message>
    <message>
        <source>%1 of %2 are fine</source>
        <translation>%1 из %2 в порядке</translation>
    </message>
    <message>
        <source>Report for support saved: %1</source>
        <translation>Отчёт для поддержки сохранён: %1</translation>
    </message>
</context>
<context>
    <name>FileInfoPage</name>
    <message>
        <source>Info</source>
        <translation>Сведения</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>О файле</translation>
    </message>
    <message>
        <source>Checksum</source>
        <translation>Контрольная сумма</translation>
    </message>
    <message>
        <source>Checksum of the current version. Tap to copy and compare with another copy of the file.</source>
        <translation>Сумма текущей версии. Нажмите, чтобы скопировать и сверить с другой копией файла.</translation>
    </message>
    <message>
        <source>Checksum copied</source>
        <translation>Контрольная сумма скопирована</translation>
    </message>
    <message>
        <source>Versions (%1)</source>
        <translation>Версии (%1)</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Открыть</translation>
    </message>
    <message>
        <source>Send a copy</source>
        <translation>Отправить копию</translation>
    </message>
    <message>
        <source>Make current</source>
        <translation>Сделать текущей</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Версия %1</translation>
    </message>
    <message>
        <source>Version %1 is now current. Earlier versions are kept.</source>
        <translation>Версия %1 стала текущей. Прежние версии сохранены.</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Тип</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Папка</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Размер</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 байт</translation>
    </message>
    <message>
        <source>Created</source>
        <translation>Создан</translation>
    </message>
    <message>
        <source>Modified</source>
        <translation>Изменён</translation>
    </message>
    <message>
        <source>You</source>
        <translation>Вы</translation>
    </message>
    <message>
        <source>Owner</source>
        <translation>Владелец</translation>
    </message>
    <message>
        <source>Created by</source>
        <translation>Создал</translation>
    </message>
    <message>
        <source>Modified by</source>
        <translation>Изменил</translation>
    </message>
    <message>
        <source>Items inside</source>
        <translation>Объектов внутри</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Путь</translation>
    </message>
    <message>
        <source>Classification</source>
        <translation>Гриф</translation>
    </message>
    <message>
        <source>Labels</source>
        <translation>Метки</translation>
    </message>
    <message>
        <source>Locked by</source>
        <translation>Заблокирован</translation>
    </message>
    <message>
        <source>Comments</source>
        <translation>Комментарии</translation>
    </message>
    <message>
        <source>Tags</source>
        <translation>Теги</translation>
    </message>
    <message>
        <source>Viewed by</source>
        <translation>Кто просматривал</translation>
    </message>
    <message>
        <source>Follow changes</source>
        <translation>Подписка на изменения</translation>
    </message>
    <message>
        <source>current</source>
        <translation>текущая</translation>
    </message>
</context>
<context>
    <name>FilesPage</name>
    <message>
        <source>Files</source>
        <translation>Файлы</translation>
    </message>
    <message>
        <source>Empty Trash</source>
        <translation>Очистить корзину</translation>
    </message>
    <message>
        <source>List</source>
        <translation>Список</translation>
    </message>
    <message>
        <source>Icons</source>
        <translation>Значки</translation>
    </message>
    <message>
        <source>Sort</source>
        <translation>Сортировка</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Выбрать</translation>
    </message>
    <message>
        <source>Search drive</source>
        <translation>Поиск по диску</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Снять</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Все</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Повторить</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Загружаем список...</translation>
    </message>
    <message>
        <source>Locations</source>
        <translation>Места</translation>
    </message>
    <message>
        <source>Not provided by the server yet</source>
        <translation>Сервер пока не отдаёт</translation>
    </message>
    <message>
        <source>Trash is empty</source>
        <translation>Корзина пуста</translation>
    </message>
    <message>
        <source>Nothing here yet</source>
        <translation>Здесь пока ничего нет</translation>
    </message>
    <message>
        <source>Folder is empty</source>
        <translation>Папка пуста</translation>
    </message>
    <message>
        <source>Upload files or photos, or create a folder: the &quot;Upload&quot; button</source>
        <translation>Загрузите файлы или фото, создайте папку: кнопка «Загрузить»</translation>
    </message>
    <message>
        <source>No connection to the server. Showing copies of Favorites on this device: you can open them but not edit.</source>
        <translation>Нет связи с сервером. Показаны копии «Избранного» на устройстве: открыть можно, изменить нельзя.</translation>
    </message>
    <message>
        <source>Search in folder</source>
        <translation>Поиск в папке</translation>
    </message>
    <message>
        <source>Nothing found</source>
        <translation>Ничего не найдено</translation>
    </message>
    <message>
        <source>%1 selected</source>
        <translation>Выбрано: %1</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>Загрузить</translation>
    </message>
    <message>
        <source>Uploading %1 of %2…</source>
        <translation>Загружаем %1 из %2…</translation>
    </message>
    <message>
        <source>Error: %1</source>
        <translation>Ошибка: %1</translation>
    </message>
    <message>
        <source>This section exists in the Brimsel web interface. It will appear in the app as soon as the server provides it.</source>
        <translation>Этот раздел есть в веб-интерфейсе Brimsel. В приложении он появится, как только сервер начнёт его отдавать.</translation>
    </message>
    <message>
        <source>The server forbids downloading this file</source>
        <translation>Скачивание этого файла запрещено сервером</translation>
    </message>
    <message>
        <source>Download is forbidden by the label &quot;%1&quot;</source>
        <translation>Скачивание запрещено меткой «%1»</translation>
    </message>
    <message>
        <source>Downloading %1...</source>
        <translation>Скачиваем %1...</translation>
    </message>
    <message>
        <source>Could not open the file: %1</source>
        <translation>Не удалось открыть файл: %1</translation>
    </message>
    <message numerus="yes">
        <source>shared with %n person(s)</source>
        <translation>
            <numerusform>открыт %n получателю</numerusform>
            <numerusform>открыт %n получателям</numerusform>
            <numerusform>открыт %n получателям</numerusform>
        </translation>
    </message>
    <message>
        <source>Shortcut</source>
        <translation>Ярлык</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Папка</translation>
    </message>
    <message>
        <source>&quot;%1&quot; saved to Downloads, Brimsel folder</source>
        <translation>«%1» сохранён в «Загрузки», папка Brimsel</translation>
    </message>
</context>
<context>
    <name>FilesPrompts</name>
    <message>
        <source>Sort</source>
        <translation>Сортировка</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
</context>
<context>
    <name>FolderPicker</name>
    <message>
        <source>Copy &quot;%1&quot; to</source>
        <translation>Куда скопировать «%1»</translation>
    </message>
    <message>
        <source>Copy here</source>
        <translation>Копировать сюда</translation>
    </message>
    <message>
        <source>Move &quot;%1&quot; to</source>
        <translation>Куда переместить «%1»</translation>
    </message>
    <message>
        <source>Move here</source>
        <translation>Переместить сюда</translation>
    </message>
    <message>
        <source>Where to upload &quot;%1&quot;</source>
        <translation>Куда загрузить «%1»</translation>
    </message>
    <message>
        <source>Upload here</source>
        <translation>Загрузить сюда</translation>
    </message>
    <message>
        <source>Where to create a shortcut to &quot;%1&quot;</source>
        <translation>Где создать ярлык на «%1»</translation>
    </message>
    <message>
        <source>Create shortcut here</source>
        <translation>Создать ярлык здесь</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Обзор</translation>
    </message>
    <message>
        <source>You cannot add to this folder: set by the owner or administrator</source>
        <translation>В эту папку нельзя добавлять: так решил владелец или администратор</translation>
    </message>
    <message>
        <source>The item is already in this folder</source>
        <translation>Объект уже лежит в этой папке</translation>
    </message>
</context>
<context>
    <name>FolderPickerPage</name>
    <message>
        <source>No subfolders</source>
        <translation>Вложенных папок нет</translation>
    </message>
</context>
<context>
    <name>FormDialog</name>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>HistoryPage</name>
    <message>
        <source>History</source>
        <translation>История</translation>
    </message>
    <message>
        <source>Nothing has been done with this item yet.</source>
        <translation>С этим объектом пока ничего не делали.</translation>
    </message>
</context>
<context>
    <name>IgnoreEditorPage</name>
    <message>
        <source>Exclusions</source>
        <translation>Исключения</translation>
    </message>
    <message>
        <source>Files and folders with these names are not synced. Files already on the server are not deleted on either side.</source>
        <translation>Файлы и папки с такими именами не синхронизируются. Уже попавшие на сервер не удаляются ни там, ни здесь.</translation>
    </message>
    <message>
        <source>Mask, e.g. *.bak or node_modules</source>
        <translation>Маска, например *.bak или node_modules</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Добавить</translation>
    </message>
    <message>
        <source>No custom exclusions</source>
        <translation>Своих исключений нет</translation>
    </message>
    <message>
        <source>Always skipped: </source>
        <translation>Всегда пропускаются: </translation>
    </message>
</context>
<context>
    <name>ItemActions</name>
    <message>
        <source>Send a copy</source>
        <translation>Отправить копию</translation>
    </message>
    <message>
        <source>Open in another app</source>
        <translation>Открыть в другом приложении</translation>
    </message>
    <message>
        <source>Save to device</source>
        <translation>Сохранить на устройство</translation>
    </message>
    <message>
        <source>Copy to My Drive</source>
        <translation>Скопировать в «Мой диск»</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Переименовать</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Remove from Favorites</source>
        <translation>Убрать из избранного</translation>
    </message>
    <message>
        <source>Add to Favorites</source>
        <translation>В избранное</translation>
    </message>
    <message>
        <source>Remove from this device</source>
        <translation>Убрать с устройства</translation>
    </message>
    <message>
        <source>Sync to this device</source>
        <translation>Синхронизировать с этим устройством</translation>
    </message>
    <message>
        <source>Share</source>
        <translation>Поделиться</translation>
    </message>
    <message>
        <source>Public link</source>
        <translation>Публичная ссылка</translation>
    </message>
    <message>
        <source>Copy public link</source>
        <translation>Скопировать публичную ссылку</translation>
    </message>
    <message>
        <source>Copy link for colleagues</source>
        <translation>Скопировать ссылку для коллег</translation>
    </message>
    <message>
        <source>Request access from owner</source>
        <translation>Запросить доступ у владельца</translation>
    </message>
    <message>
        <source>Remove my access</source>
        <translation>Отказаться от доступа</translation>
    </message>
    <message>
        <source>Open in editor</source>
        <translation>Открыть в редакторе</translation>
    </message>
    <message>
        <source>Open in editor (view only)</source>
        <translation>Открыть в редакторе (просмотр)</translation>
    </message>
    <message>
        <source>Copy to folder</source>
        <translation>Копировать в папку</translation>
    </message>
    <message>
        <source>Move to folder</source>
        <translation>Переместить в папку</translation>
    </message>
    <message>
        <source>Create shortcut…</source>
        <translation>Создать ярлык…</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Сведения</translation>
    </message>
    <message>
        <source>Delete shortcut</source>
        <translation>Удалить ярлык</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>Восстановить</translation>
    </message>
    <message>
        <source>Delete permanently</source>
        <translation>Удалить навсегда</translation>
    </message>
    <message>
        <source>Choose files</source>
        <translation>Выбрать файлы</translation>
    </message>
    <message>
        <source>Photos and videos</source>
        <translation>Фото и видео</translation>
    </message>
    <message>
        <source>Take a photo</source>
        <translation>Снять камерой</translation>
    </message>
    <message>
        <source>New folder</source>
        <translation>Новая папка</translation>
    </message>
    <message>
        <source>By name</source>
        <translation>По имени</translation>
    </message>
    <message>
        <source>By date</source>
        <translation>По дате</translation>
    </message>
    <message>
        <source>By size</source>
        <translation>По размеру</translation>
    </message>
    <message>
        <source>Delete shortcut &quot;%1&quot;?</source>
        <translation>Удалить ярлык «%1»?</translation>
    </message>
    <message>
        <source>The file or folder itself stays where it is</source>
        <translation>Сам файл или папка останутся на месте</translation>
    </message>
    <message>
        <source>External storage has no trash: deleted at once and for good</source>
        <translation>Во внешнем хранилище нет корзины: удаляется сразу и насовсем</translation>
    </message>
    <message>
        <source>The file goes to the server trash</source>
        <translation>Файл попадёт в корзину на сервере</translation>
    </message>
    <message>
        <source>Delete &quot;%1&quot;?</source>
        <translation>Удалить «%1»?</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Имя папки</translation>
    </message>
    <message>
        <source>New name</source>
        <translation>Новое имя</translation>
    </message>
    <message>
        <source>&quot;%1&quot; added to Favorites</source>
        <translation>«%1» в избранном</translation>
    </message>
    <message>
        <source>&quot;%1&quot; removed from Favorites</source>
        <translation>«%1» убран из избранного</translation>
    </message>
    <message>
        <source>Remove your access to &quot;%1&quot;? It will disappear from Shared with me. Only the owner can share it again.</source>
        <translation>Отказаться от доступа к «%1»? Объект пропадёт из «Доступные мне». Вернуть доступ сможет только владелец.</translation>
    </message>
    <message>
        <source>Access to &quot;%1&quot; removed</source>
        <translation>Доступ к «%1» снят</translation>
    </message>
    <message>
        <source>Renamed</source>
        <translation>Переименовано</translation>
    </message>
    <message>
        <source>“%1” copied to My Drive</source>
        <translation>«%1» скопирован в «Мой диск»</translation>
    </message>
    <message>
        <source>&quot;%1&quot; will be kept on this device. Progress is in the Sync tab.</source>
        <translation>«%1» будет на устройстве. Ход видно во вкладке «Синхронизация».</translation>
    </message>
    <message>
        <source>Remove &quot;%1&quot; from this device? The local copy is deleted, the server keeps everything.</source>
        <translation>Убрать «%1» с устройства? Копия на устройстве удалится, на сервере всё останется.</translation>
    </message>
    <message>
        <source>Changes from this device have not reached the server yet, so the folder stays on the device. Check the connection and try again.</source>
        <translation>Правки с устройства ещё не дошли до сервера, поэтому папка остаётся на устройстве. Проверьте связь и попробуйте снова.</translation>
    </message>
    <message>
        <source>These files were not allowed to the server by the organization rules and will be deleted from the device for good:</source>
        <translation>Эти файлы правила организации не пустили на сервер, с устройства они удалятся насовсем:</translation>
    </message>
    <message>
        <source>Delete anyway</source>
        <translation>Удалить всё равно</translation>
    </message>
    <message>
        <source>&quot;%1&quot; moved to &quot;%2&quot;</source>
        <translation>«%1» перемещён в «%2»</translation>
    </message>
    <message>
        <source>&quot;%1&quot; copied to &quot;%2&quot;</source>
        <translation>«%1» скопирован в «%2»</translation>
    </message>
    <message>
        <source>Shortcut &quot;%1&quot; created in &quot;%2&quot;</source>
        <translation>Ярлык «%1» создан в «%2»</translation>
    </message>
    <message>
        <source>Restored: %1</source>
        <translation>Восстановлено: %1</translation>
    </message>
    <message>
        <source>Deleted: %1</source>
        <translation>Удалено: %1</translation>
    </message>
    <message>
        <source>Delete &quot;%1&quot; permanently? This cannot be undone.</source>
        <translation>Удалить «%1» навсегда? Восстановить будет нельзя.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; deleted permanently</source>
        <translation>«%1» удалён навсегда</translation>
    </message>
    <message>
        <source>Permanently delete everything in Trash? This cannot be undone.</source>
        <translation>Удалить навсегда всё, что лежит в корзине? Восстановить будет нельзя.</translation>
    </message>
    <message>
        <source>Empty Trash</source>
        <translation>Очистить корзину</translation>
    </message>
    <message>
        <source>Permanently deleted: %1</source>
        <translation>Удалено навсегда: %1</translation>
    </message>
    <message>
        <source>Permanently deleted: %1, failed: %2</source>
        <translation>Удалено навсегда: %1, не удалось: %2</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Создать</translation>
    </message>
    <message>
        <source>Folder &quot;%1&quot; created</source>
        <translation>Папка «%1» создана</translation>
    </message>
    <message>
        <source>Uploaded: %1</source>
        <translation>Загружено: %1</translation>
    </message>
    <message>
        <source>Files uploaded: %1</source>
        <translation>Загружено файлов: %1</translation>
    </message>
</context>
<context>
    <name>L</name>
    <message>
        <source>Created</source>
        <translation>Создан</translation>
    </message>
    <message>
        <source>New version</source>
        <translation>Новая версия</translation>
    </message>
    <message>
        <source>Renamed</source>
        <translation>Переименован</translation>
    </message>
    <message>
        <source>Moved</source>
        <translation>Перемещён</translation>
    </message>
    <message>
        <source>Copied</source>
        <translation>Скопирован</translation>
    </message>
    <message>
        <source>Deleted</source>
        <translation>Удалён</translation>
    </message>
    <message>
        <source>Restored</source>
        <translation>Восстановлен</translation>
    </message>
    <message>
        <source>Access granted</source>
        <translation>Открыт доступ</translation>
    </message>
    <message>
        <source>Access changed</source>
        <translation>Изменён доступ</translation>
    </message>
    <message>
        <source>Access revoked</source>
        <translation>Закрыт доступ</translation>
    </message>
    <message>
        <source>Link created</source>
        <translation>Создана ссылка</translation>
    </message>
    <message>
        <source>Link changed</source>
        <translation>Изменена ссылка</translation>
    </message>
    <message>
        <source>Link deleted</source>
        <translation>Удалена ссылка</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Действие</translation>
    </message>
    <message>
        <source>%1 B</source>
        <translation>%1 Б</translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation>%1 КБ</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 МБ</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 ГБ</translation>
    </message>
    <message numerus="yes">
        <source>%n item(s)</source>
        <translation>
            <numerusform>%n объект</numerusform>
            <numerusform>%n объекта</numerusform>
            <numerusform>%n объектов</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Delete %n item(s)?</source>
        <translation>
            <numerusform>Удалить %n объект?</numerusform>
            <numerusform>Удалить %n объекта?</numerusform>
            <numerusform>Удалить %n объектов?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n item(s) moved to trash</source>
        <translation>
            <numerusform>%n объект в корзине</numerusform>
            <numerusform>%n объекта в корзине</numerusform>
            <numerusform>%n объектов в корзине</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n item(s) moved to &quot;%1&quot;</source>
        <translation>
            <numerusform>Перемещён %n объект в «%1»</numerusform>
            <numerusform>Перемещено %n объекта в «%1»</numerusform>
            <numerusform>Перемещено %n объектов в «%1»</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n item(s) copied to &quot;%1&quot;</source>
        <translation>
            <numerusform>Скопирован %n объект в «%1»</numerusform>
            <numerusform>Скопировано %n объекта в «%1»</numerusform>
            <numerusform>Скопировано %n объектов в «%1»</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n link(s)</source>
        <translation>
            <numerusform>%n ссылка</numerusform>
            <numerusform>%n ссылки</numerusform>
            <numerusform>%n ссылок</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n day(s)</source>
        <translation>
            <numerusform>%n день</numerusform>
            <numerusform>%n дня</numerusform>
            <numerusform>%n дней</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n view(s)</source>
        <translation>
            <numerusform>%n просмотр</numerusform>
            <numerusform>%n просмотра</numerusform>
            <numerusform>%n просмотров</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n file(s)</source>
        <comment>tracked by a pair</comment>
        <translation>
            <numerusform>%n файл</numerusform>
            <numerusform>%n файла</numerusform>
            <numerusform>%n файлов</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n file(s)</source>
        <translation>
            <numerusform>%n файл</numerusform>
            <numerusform>%n файла</numerusform>
            <numerusform>%n файлов</numerusform>
        </translation>
    </message>
    <message>
        <source>No exclusions</source>
        <translation>Исключений нет</translation>
    </message>
    <message numerus="yes">
        <source>%n exclusion(s)</source>
        <translation>
            <numerusform>%n исключение</numerusform>
            <numerusform>%n исключения</numerusform>
            <numerusform>%n исключений</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>On this device: %n file(s), %1. Folders in Favorites are not copied; use Keep on device for them.</source>
        <translation>
            <numerusform>На устройстве: %n файл, %1. Папки из «Избранного» не копируются, для них есть «Держать на устройстве».</numerusform>
            <numerusform>На устройстве: %n файла, %1. Папки из «Избранного» не копируются, для них есть «Держать на устройстве».</numerusform>
            <numerusform>На устройстве: %n файлов, %1. Папки из «Избранного» не копируются, для них есть «Держать на устройстве».</numerusform>
        </translation>
    </message>
    <message>
        <source>Could not receive %1 file(s): the app you shared from did not allow reading them.</source>
        <translation>Не удалось принять файлов: %1. Приложение, из которого вы делились, не дало их прочитать.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; uploaded to &quot;%2&quot;</source>
        <translation>«%1» загружен в «%2»</translation>
    </message>
    <message>
        <source>Uploaded %1 of %2 to &quot;%3&quot;</source>
        <translation>Загружено %1 из %2 в «%3»</translation>
    </message>
    <message>
        <source>Checked %1</source>
        <translation>Проверено %1</translation>
    </message>
    <message>
        <source>Syncing: %1 of %2</source>
        <translation>Синхронизация: %1 из %2</translation>
    </message>
</context>
<context>
    <name>LanguagePage</name>
    <message>
        <source>Interface language</source>
        <translation>Язык интерфейса</translation>
    </message>
    <message>
        <source>Error: </source>
        <translation>Ошибка: </translation>
    </message>
    <message>
        <source>Same as system</source>
        <translation>Как в системе</translation>
    </message>
</context>
<context>
    <name>LicencesPage</name>
    <message>
        <source>Open source licenses</source>
        <translation>Лицензии открытых компонентов</translation>
    </message>
</context>
<context>
    <name>LinkActions</name>
    <message>
        <source>The server did not send a link for colleagues</source>
        <translation>Сервер не прислал ссылку для коллег</translation>
    </message>
    <message>
        <source>Link for colleagues copied</source>
        <translation>Ссылка для коллег скопирована</translation>
    </message>
    <message>
        <source>no expiry</source>
        <translation>без срока</translation>
    </message>
    <message>
        <source>until %1</source>
        <translation>до %1</translation>
    </message>
    <message>
        <source>Public link created and copied (%1)</source>
        <translation>Создана и скопирована публичная ссылка (%1)</translation>
    </message>
    <message>
        <source>Public link copied (%1)</source>
        <translation>Публичная ссылка скопирована (%1)</translation>
    </message>
    <message>
        <source>Public links are turned off for this item</source>
        <translation>Публичные ссылки на этот объект выключены</translation>
    </message>
</context>
<context>
    <name>LinkPage</name>
    <message>
        <source>Generate: </source>
        <translation>Сгенерировать: </translation>
    </message>
    <message>
        <source>Enter my own</source>
        <translation>Ввести свой</translation>
    </message>
    <message>
        <source>Remove password</source>
        <translation>Снять пароль</translation>
    </message>
    <message>
        <source>Change password</source>
        <translation>Сменить пароль</translation>
    </message>
    <message>
        <source>Set password</source>
        <translation>Поставить пароль</translation>
    </message>
    <message>
        <source>Save and copy</source>
        <translation>Сохранить и скопировать</translation>
    </message>
    <message>
        <source>Access by email code</source>
        <translation>Доступ по коду на почту</translation>
    </message>
    <message>
        <source>Who may open: addresses or domains like @acme.example</source>
        <translation>Кому можно: адреса или домены вида @acme.example</translation>
    </message>
    <message>
        <source>Turn on</source>
        <translation>Включить</translation>
    </message>
    <message>
        <source>Email code settings</source>
        <translation>Код на почту: настроить</translation>
    </message>
    <message>
        <source>Edit the list</source>
        <translation>Изменить список</translation>
    </message>
    <message>
        <source>Turn off email code</source>
        <translation>Выключить код на почту</translation>
    </message>
    <message>
        <source>Send by email</source>
        <translation>Отправить по email</translation>
    </message>
    <message>
        <source>Recipients, comma-separated</source>
        <translation>Получатели, через запятую</translation>
    </message>
    <message>
        <source>Message (optional)</source>
        <translation>Сообщение (необязательно)</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Отправить</translation>
    </message>
    <message>
        <source>Delete link</source>
        <translation>Удалить ссылку</translation>
    </message>
    <message>
        <source>Nobody will be able to open the item with this link anymore.</source>
        <translation>По этой ссылке больше никто не откроет объект.</translation>
    </message>
    <message>
        <source>The recipient sees that the link has expired. You can extend it from today.</source>
        <translation>Получатель видит «Срок действия ссылки истёк». Ссылку можно продлить от сегодняшнего дня.</translation>
    </message>
    <message>
        <source>Copy link</source>
        <translation>Скопировать ссылку</translation>
    </message>
    <message>
        <source>Link copied</source>
        <translation>Ссылка скопирована</translation>
    </message>
    <message>
        <source>Send link</source>
        <translation>Отправить ссылку</translation>
    </message>
    <message>
        <source>Link QR code</source>
        <translation>QR-код ссылки</translation>
    </message>
    <message>
        <source>Link allows</source>
        <translation>Что можно по ссылке</translation>
    </message>
    <message>
        <source>Pick a date</source>
        <translation>Указать дату</translation>
    </message>
    <message>
        <source>Protection</source>
        <translation>Защита</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>Generate</source>
        <translation>Сгенерировать</translation>
    </message>
    <message>
        <source>Require identification (name and email)</source>
        <translation>Требовать идентификацию (ФИО и email)</translation>
    </message>
    <message>
        <source>Offer (recipient accepts before download)</source>
        <translation>Оферта (получатель принимает до скачивания)</translation>
    </message>
    <message>
        <source>No offer</source>
        <translation>Без оферты</translation>
    </message>
    <message>
        <source>Label</source>
        <translation>Подпись</translation>
    </message>
    <message>
        <source>Label (optional), e.g. for the contractor</source>
        <translation>Подпись (необязательно), например «для подрядчика»</translation>
    </message>
    <message>
        <source>Your organization does not allow showing link addresses. The server will email the link to the addresses below.</source>
        <translation>Организация не разрешает показывать адрес ссылки. Сервер отправит её письмом по адресам ниже.</translation>
    </message>
    <message>
        <source>Send to, comma-separated addresses</source>
        <translation>Кому отправить, адреса через запятую</translation>
    </message>
    <message>
        <source>On</source>
        <translation>Вкл.</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Выкл.</translation>
    </message>
    <message>
        <source>Open by email code</source>
        <translation>Открывать по коду на почту</translation>
    </message>
    <message>
        <source>New link</source>
        <translation>Новая ссылка</translation>
    </message>
    <message>
        <source>Public link</source>
        <translation>Публичная ссылка</translation>
    </message>
    <message>
        <source>Editor is turned off by your organization administrator.</source>
        <translation>«Редактор» выключен администратором организации.</translation>
    </message>
    <message>
        <source>Extend the link from today</source>
        <translation>Продлить ссылку на срок от сегодняшнего дня</translation>
    </message>
    <message>
        <source>Expires in</source>
        <translation>Срок действия</translation>
    </message>
    <message>
        <source>At least %1 characters</source>
        <translation>Не короче %1 символов</translation>
    </message>
    <message>
        <source>Your organization requires a password for links</source>
        <translation>Организация требует пароль для ссылок</translation>
    </message>
    <message>
        <source>Send the password separately, through another channel.</source>
        <translation>Пароль отправьте получателю отдельно, другим каналом.</translation>
    </message>
    <message>
        <source>A manager must approve publishing. The link appears once approved.</source>
        <translation>Публикацию утверждает руководитель. Ссылка появится после одобрения.</translation>
    </message>
    <message>
        <source>%1 must approve publishing. The link appears once approved.</source>
        <translation>Публикацию утверждает %1. Ссылка появится после одобрения.</translation>
    </message>
    <message>
        <source>Request publishing from manager</source>
        <translation>Запросить публикацию у руководителя</translation>
    </message>
    <message>
        <source>Create link</source>
        <translation>Создать ссылку</translation>
    </message>
    <message>
        <source>Public link (address hidden by organization policy)</source>
        <translation>Публичная ссылка (адрес скрыт политикой организации)</translation>
    </message>
    <message>
        <source>At least %1 characters, otherwise it can be guessed.</source>
        <translation>Не короче %1 символов, иначе пароль подбирается перебором.</translation>
    </message>
    <message>
        <source>Link created and copied</source>
        <translation>Ссылка создана и скопирована</translation>
    </message>
    <message>
        <source>Link created</source>
        <translation>Ссылка создана</translation>
    </message>
    <message>
        <source>Password copied. Send it to the recipient separately, through another channel.</source>
        <translation>Пароль скопирован. Отправьте его получателю отдельно, другим каналом.</translation>
    </message>
    <message>
        <source>Email sent</source>
        <translation>Письмо отправлено</translation>
    </message>
    <message>
        <source>The link has no address to send</source>
        <translation>У ссылки нет адреса для отправки</translation>
    </message>
    <message>
        <source>The link was not sent: its address is not a web address</source>
        <translation>Ссылка не отправлена: её адрес — не веб-адрес</translation>
    </message>
    <message>
        <source>No application took the link</source>
        <translation>Ссылку не приняло ни одно приложение</translation>
    </message>
</context>
<context>
    <name>LocalPicker</name>
    <message>
        <source>Documents</source>
        <translation>Документы</translation>
    </message>
    <message>
        <source>Downloads</source>
        <translation>Загрузки</translation>
    </message>
    <message>
        <source>Pictures</source>
        <translation>Изображения</translation>
    </message>
    <message>
        <source>Videos</source>
        <translation>Видео</translation>
    </message>
    <message>
        <source>Music</source>
        <translation>Музыка</translation>
    </message>
    <message>
        <source>Photos and videos</source>
        <translation>Фото и видео</translation>
    </message>
    <message>
        <source>Choose files</source>
        <translation>Выбор файлов</translation>
    </message>
    <message>
        <source>Upload: %1</source>
        <translation>Загрузить: %1</translation>
    </message>
</context>
<context>
    <name>LocalPickerPage</name>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Назад</translation>
    </message>
    <message>
        <source>No access to the folder</source>
        <translation>Нет доступа к папке</translation>
    </message>
    <message>
        <source>No files here</source>
        <translation>Здесь нет файлов</translation>
    </message>
</context>
<context>
    <name>LoginError</name>
    <message>
        <source>Wrong login or password</source>
        <translation>Неверный логин или пароль</translation>
    </message>
    <message>
        <source>The account is locked. Contact your administrator</source>
        <translation>Учётная запись заблокирована. Обратитесь к администратору</translation>
    </message>
    <message>
        <source>Too many attempts. Try again</source>
        <translation>Слишком много попыток. Попробуйте ещё раз</translation>
    </message>
    <message>
        <source>Too many attempts. Try again in %1</source>
        <translation>Слишком много попыток. Повторить можно через %1</translation>
    </message>
    <message>
        <source>Wrong code. Try again</source>
        <translation>Неверный код. Попробуйте ещё раз</translation>
    </message>
    <message>
        <source>Enter the organization: this server hosts several</source>
        <translation>Укажите организацию: на этом сервере их несколько</translation>
    </message>
    <message>
        <source>The server is temporarily unavailable: %1</source>
        <translation>Сервер временно недоступен: %1</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 с</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 мин %2 с</translation>
    </message>
</context>
<context>
    <name>LoginPage</name>
    <message>
        <source>Password</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>Sign in</source>
        <translation>Войти</translation>
    </message>
    <message>
        <source>Enter the code from your authenticator app</source>
        <translation>Введите код из приложения-аутентификатора</translation>
    </message>
    <message>
        <source>The code was sent by SMS</source>
        <translation>Код отправлен по СМС</translation>
    </message>
    <message>
        <source>The code was sent to your email</source>
        <translation>Код отправлен на почту</translation>
    </message>
    <message>
        <source>Sign in to %1 as %2</source>
        <translation>Войти на %1 как %2</translation>
    </message>
    <message>
        <source>Sign in to %1</source>
        <translation>Войти на %1</translation>
    </message>
    <message>
        <source>Sign in with %1</source>
        <translation>Войти через %1</translation>
    </message>
    <message>
        <source>Last time</source>
        <translation>В прошлый раз</translation>
    </message>
    <message>
        <source>Corporate drive</source>
        <translation>Корпоративный диск</translation>
    </message>
    <message>
        <source>Connect this device?</source>
        <translation>Подключить это устройство?</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Подключить</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Error: </source>
        <translation>Ошибка: </translation>
    </message>
    <message>
        <source>Brimsel server address</source>
        <translation>Адрес сервера Brimsel</translation>
    </message>
    <message>
        <source>Server address, e.g. %1</source>
        <translation>Адрес сервера, например %1</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Продолжить</translation>
    </message>
    <message>
        <source>Add organisation certificate</source>
        <translation>Добавить сертификат организации</translation>
    </message>
    <message>
        <source>Sign in with QR code</source>
        <translation>Войти по QR-коду</translation>
    </message>
    <message>
        <source>Open the confirmation page and enter the code:</source>
        <translation>Откройте страницу подтверждения и введите код:</translation>
    </message>
    <message>
        <source>Open sign-in page</source>
        <translation>Открыть страницу входа</translation>
    </message>
    <message>
        <source>Waiting for confirmation...</source>
        <translation>Ждём подтверждения входа...</translation>
    </message>
    <message>
        <source>Start over</source>
        <translation>Начать заново</translation>
    </message>
    <message>
        <source>Verification code</source>
        <translation>Код подтверждения</translation>
    </message>
    <message>
        <source>Enter the code</source>
        <translation>Введите код</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Подтвердить</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Назад</translation>
    </message>
    <message>
        <source>Other server</source>
        <translation>Другой сервер</translation>
    </message>
    <message>
        <source>Login or email</source>
        <translation>Логин или почта</translation>
    </message>
    <message>
        <source>Organization</source>
        <translation>Организация</translation>
    </message>
    <message>
        <source>Other ways to sign in</source>
        <translation>Другие способы входа</translation>
    </message>
    <message>
        <source>Sign in on the server page</source>
        <translation>Войти на странице сервера</translation>
    </message>
    <message>
        <source>Sign in with a code on another device</source>
        <translation>Войти кодом на другом устройстве</translation>
    </message>
</context>
<context>
    <name>LoginRequestGate</name>
    <message>
        <source>Brimsel sign-in in a browser</source>
        <translation>Вход в Brimsel в браузере</translation>
    </message>
    <message>
        <source>Someone is signing in to your Brimsel in a browser without a password. Compare the code with the one on the sign-in screen. You do not need to enter it anywhere.</source>
        <translation>Кто-то входит в ваш Brimsel через браузер без пароля. Сравните код с кодом на экране входа. Вводить его никуда не нужно.</translation>
    </message>
    <message>
        <source>Address: %1</source>
        <translation>Адрес: %1</translation>
    </message>
    <message>
        <source>Browser: %1</source>
        <translation>Браузер: %1</translation>
    </message>
    <message>
        <source>unknown browser</source>
        <translation>неизвестный браузер</translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation>Осталось %1</translation>
    </message>
    <message>
        <source>It&apos;s me</source>
        <translation>Это я</translation>
    </message>
    <message>
        <source>Not me</source>
        <translation>Это не я</translation>
    </message>
    <message>
        <source>Sign-in confirmed. Return to the browser.</source>
        <translation>Вход подтверждён. Вернитесь в браузер.</translation>
    </message>
    <message>
        <source>Sign-in denied. Passwordless sign-in is closed for you for 15 minutes. If it was not you, change your password and tell your administrator.</source>
        <translation>Вход отклонён. Вход без пароля для вас закрыт на 15 минут. Если входили не вы, смените пароль и сообщите администратору.</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Готово</translation>
    </message>
    <message>
        <source>Enter your Brimsel code to confirm the sign-in in the browser.</source>
        <translation>Введите код Brimsel, чтобы подтвердить вход в браузере.</translation>
    </message>
</context>
<context>
    <name>MaterialRoot</name>
    <message>
        <source>Error: </source>
        <translation>Ошибка: </translation>
    </message>
</context>
<context>
    <name>MobileShell</name>
    <message>
        <source>Files</source>
        <translation>Файлы</translation>
    </message>
    <message>
        <source>Sync</source>
        <translation>Синхронизация</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
</context>
<context>
    <name>NameDialog</name>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>NetworkPage</name>
    <message>
        <source>Certificate added</source>
        <translation>Сертификат добавлен</translation>
    </message>
    <message>
        <source>Unlimited</source>
        <translation>Без ограничения</translation>
    </message>
    <message>
        <source>%1 KB/s</source>
        <translation>%1 КБ/с</translation>
    </message>
    <message>
        <source>%1 MB/s</source>
        <translation>%1 МБ/с</translation>
    </message>
    <message>
        <source>Network and transfer</source>
        <translation>Сеть и передача</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Прокси</translation>
    </message>
    <message>
        <source>System uses the device proxy settings. Use a custom proxy if your IT department gave you an address.</source>
        <translation>«Как в системе» берёт настройки прокси устройства. Свой прокси нужен, если ИТ-служба выдала адрес.</translation>
    </message>
    <message>
        <source>System</source>
        <translation>Как в системе</translation>
    </message>
    <message>
        <source>No proxy</source>
        <translation>Без прокси</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>Свой</translation>
    </message>
    <message>
        <source>Saved</source>
        <translation>Сохранено</translation>
    </message>
    <message>
        <source>Proxy address, e.g. %1</source>
        <translation>Адрес прокси, например %1</translation>
    </message>
    <message>
        <source>Proxy login (if required)</source>
        <translation>Логин прокси (если нужен)</translation>
    </message>
    <message>
        <source>Proxy password</source>
        <translation>Пароль прокси</translation>
    </message>
    <message>
        <source>Password saved. Leave the field empty to keep it.</source>
        <translation>Пароль сохранён. Оставьте поле пустым, чтобы не менять.</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Organisation certificates</source>
        <translation>Сертификаты организации</translation>
    </message>
    <message>
        <source>Needed if your organisation has its own certificate authority or a proxy inspects secure connections. Your IT department provides a .pem, .crt or .cer file.</source>
        <translation>Нужны, если в организации свой центр сертификации или прокси проверяет защищённые соединения. Файл .pem, .crt или .cer выдаёт ИТ-служба.</translation>
    </message>
    <message>
        <source>None added</source>
        <translation>Не добавлены</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Убрать</translation>
    </message>
    <message>
        <source>Add certificate</source>
        <translation>Добавить сертификат</translation>
    </message>
    <message>
        <source>Transfer speed</source>
        <translation>Скорость передачи</translation>
    </message>
    <message>
        <source>Limits sync, downloads and uploads so they do not take the whole connection.</source>
        <translation>Ограничивает синхронизацию, скачивание и загрузку файлов, чтобы они не занимали весь канал.</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Скачивание</translation>
    </message>
    <message>
        <source>Upload</source>
        <translation>Загрузка</translation>
    </message>
</context>
<context>
    <name>NodeRow</name>
    <message>
        <source>More</source>
        <translation>Ещё</translation>
    </message>
</context>
<context>
    <name>NodeTagsPage</name>
    <message>
        <source>Tags</source>
        <translation>Теги</translation>
    </message>
    <message>
        <source>New tag</source>
        <translation>Новый тег</translation>
    </message>
    <message>
        <source>Tag name</source>
        <translation>Название тега</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Создать</translation>
    </message>
    <message>
        <source>Your organization has no tags yet. Create the first one.</source>
        <translation>В организации пока нет тегов. Создайте первый.</translation>
    </message>
    <message>
        <source>Check the tags for this file. Everyone with access to the file sees them.</source>
        <translation>Отметьте теги этого файла. Теги видят все сотрудники, у кого есть доступ к файлу.</translation>
    </message>
</context>
<context>
    <name>NodeViewsPage</name>
    <message>
        <source>Viewed by</source>
        <translation>Кто просматривал</translation>
    </message>
    <message>
        <source>No one has viewed it yet.</source>
        <translation>Пока никто не просматривал.</translation>
    </message>
    <message>
        <source>last %1</source>
        <translation>последний %1</translation>
    </message>
</context>
<context>
    <name>NotificationsBell</name>
    <message>
        <source>Notifications</source>
        <translation>Уведомления</translation>
    </message>
    <message>
        <source>Unread: %1</source>
        <translation>Непрочитанных: %1</translation>
    </message>
</context>
<context>
    <name>NotificationsPage</name>
    <message>
        <source>Notifications</source>
        <translation>Уведомления</translation>
    </message>
    <message>
        <source>Open web version</source>
        <translation>Открыть веб-версию</translation>
    </message>
    <message>
        <source>The address was not opened: it is not a web address</source>
        <translation>Адрес не открыт: это не веб-адрес</translation>
    </message>
    <message>
        <source>Mark all read</source>
        <translation>Прочитать все</translation>
    </message>
    <message>
        <source>Nothing yet. Comments on your files, mentions, tasks and folders shared with you will appear here.</source>
        <translation>Событий нет. Здесь появятся комментарии к вашим файлам, упоминания, задачи и папки, которые вам открыли.</translation>
    </message>
    <message>
        <source>The same notifications as the bell in the web version.</source>
        <translation>Те же уведомления, что в колокольчике веб-версии.</translation>
    </message>
    <message>
        <source>decision needed in the web version</source>
        <translation>нужно решение в веб-версии</translation>
    </message>
    <message>
        <source>Publication approvals and access requests are decided in the Brimsel web version.</source>
        <translation>Согласование публикации и просьбы о доступе решаются в веб-версии Brimsel.</translation>
    </message>
</context>
<context>
    <name>OfflineFavorites</name>
    <message>
        <source>Your organization&apos;s policy does not allow storing files on the device.</source>
        <translation>Политика организации не разрешает хранить файлы на устройстве.</translation>
    </message>
    <message>
        <source>Saving files from Favorites…</source>
        <translation>Сохраняем файлы из «Избранного»…</translation>
    </message>
    <message>
        <source>Files from Favorites are kept on the device and open without internet. Copies are read-only and update automatically.</source>
        <translation>Файлы из «Избранного» хранятся на устройстве и открываются без интернета. Копии только для чтения и обновляются сами.</translation>
    </message>
</context>
<context>
    <name>OfflineFavoritesTile</name>
    <message>
        <source>Favorites offline</source>
        <translation>Избранное без сети</translation>
    </message>
</context>
<context>
    <name>PinLock</name>
    <message>
        <source>The stored code cannot be read. Reset it and sign in again.</source>
        <translation>Сохранённый код не читается. Сбросьте его и войдите снова.</translation>
    </message>
    <message>
        <source>Digits only, 4 to 8.</source>
        <translation>Код из цифр, от 4 до 8.</translation>
    </message>
    <message>
        <source>The codes do not match, create the code again.</source>
        <translation>Коды не совпали, придумайте код заново.</translation>
    </message>
    <message>
        <source>Wrong code. Attempts left: %1. After that Brimsel signs out.</source>
        <translation>Неверный код. Осталось попыток: %1. Потом Brimsel выйдет из учётной записи.</translation>
    </message>
</context>
<context>
    <name>PinLockView</name>
    <message>
        <source>Repeat the code</source>
        <translation>Повторите код</translation>
    </message>
    <message>
        <source>Create a Brimsel code</source>
        <translation>Придумайте код Brimsel</translation>
    </message>
    <message>
        <source>Brimsel is locked</source>
        <translation>Brimsel заблокирован</translation>
    </message>
    <message>
        <source>Your organization requires confirming access to Brimsel. Aurora does not let apps check the phone passcode, so Brimsel has its own code: 4 to 8 digits. It is asked at launch and after 30 seconds in the background.</source>
        <translation>Организация требует подтверждать вход в Brimsel. Аврора не даёт приложениям проверить код телефона, поэтому у Brimsel свой код: от 4 до 8 цифр. Он нужен при запуске и после 30 секунд в фоне.</translation>
    </message>
    <message>
        <source>Enter the Brimsel code.</source>
        <translation>Введите код Brimsel.</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>Код</translation>
    </message>
    <message>
        <source>Next attempt in %1 s.</source>
        <translation>Следующая попытка через %1 с.</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Дальше</translation>
    </message>
    <message>
        <source>Unlock</source>
        <translation>Разблокировать</translation>
    </message>
    <message>
        <source>Forgot the code?</source>
        <translation>Забыли код?</translation>
    </message>
    <message>
        <source>Reset the code?</source>
        <translation>Сбросить код?</translation>
    </message>
    <message>
        <source>Brimsel will sign out on this phone. Then sign in again and create a new code. Files on the server stay.</source>
        <translation>Brimsel выйдет из учётной записи на этом телефоне. Потом войдите снова и задайте новый код. Файлы на сервере останутся.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Sign out and reset</source>
        <translation>Выйти и сбросить</translation>
    </message>
</context>
<context>
    <name>Places</name>
    <message>
        <source>My drive</source>
        <translation>Мой диск</translation>
    </message>
    <message>
        <source>Shared with me</source>
        <translation>Доступные мне</translation>
    </message>
    <message>
        <source>My teams</source>
        <translation>Мои команды</translation>
    </message>
    <message>
        <source>Shared by me</source>
        <translation>Предоставленные мной</translation>
    </message>
    <message>
        <source>My counterparties</source>
        <translation>Мои контрагенты</translation>
    </message>
    <message>
        <source>My public links</source>
        <translation>Мои публичные ссылки</translation>
    </message>
    <message>
        <source>Recent</source>
        <translation>Недавние</translation>
    </message>
    <message>
        <source>Favorites</source>
        <translation>Избранное</translation>
    </message>
    <message>
        <source>Shortcuts</source>
        <translation>Ярлыки</translation>
    </message>
    <message>
        <source>Trash</source>
        <translation>Корзина</translation>
    </message>
    <message>
        <source>External storages</source>
        <translation>Внешние хранилища</translation>
    </message>
</context>
<context>
    <name>PolicyNotices</name>
    <message>
        <source>Open page</source>
        <translation>Открыть страницу</translation>
    </message>
</context>
<context>
    <name>PrivacyPage</name>
    <message>
        <source>Privacy policy</source>
        <translation>Политика конфиденциальности</translation>
    </message>
</context>
<context>
    <name>QrScanPage</name>
    <message>
        <source>Sign in with QR code</source>
        <translation>Войти по QR-коду</translation>
    </message>
    <message>
        <source>In Brimsel on your computer open Settings, choose Connect device and point the camera at the QR code.</source>
        <translation>В Brimsel на компьютере откройте «Настройки», выберите «Подключить устройство» и наведите камеру на QR-код.</translation>
    </message>
    <message>
        <source>This is not a Brimsel QR code</source>
        <translation>Это не QR-код Brimsel</translation>
    </message>
</context>
<context>
    <name>ReshareDialog</name>
    <message>
        <source>Request access from owner</source>
        <translation>Запросить доступ у владельца</translation>
    </message>
    <message>
        <source>The owner gets the request and, if approved, shares the original.</source>
        <translation>Владелец получит запрос и, если одобрит, откроет доступ к оригиналу.</translation>
    </message>
    <message>
        <source>Recipient email</source>
        <translation>Почта получателя доступа</translation>
    </message>
    <message>
        <source>Viewer</source>
        <translation>Просмотр</translation>
    </message>
    <message>
        <source>Editor</source>
        <translation>Редактирование</translation>
    </message>
    <message>
        <source>Comment to the owner (optional)</source>
        <translation>Комментарий владельцу (необязательно)</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Send request</source>
        <translation>Отправить запрос</translation>
    </message>
    <message>
        <source>Request saved, but the owner email was not sent</source>
        <translation>Запрос сохранён, но письмо владельцу не ушло</translation>
    </message>
    <message>
        <source>Request sent to the owner</source>
        <translation>Запрос отправлен владельцу</translation>
    </message>
</context>
<context>
    <name>SearchPage</name>
    <message>
        <source>Search drive</source>
        <translation>Поиск по диску</translation>
    </message>
    <message>
        <source>Name or a word from the document</source>
        <translation>Имя или слово из документа</translation>
    </message>
    <message>
        <source>Searches names and contents in every place you have access to.</source>
        <translation>Ищем по имени и содержимому во всех местах, к которым у вас есть доступ.</translation>
    </message>
    <message>
        <source>Show more</source>
        <translation>Показать ещё</translation>
    </message>
    <message>
        <source>Nothing found for &quot;%1&quot;</source>
        <translation>По запросу «%1» ничего не нашлось</translation>
    </message>
</context>
<context>
    <name>Servers</name>
    <message>
        <source>Remove %1 from this device? The app signs out, and copies of this server&apos;s files on the device are deleted. Nothing changes on the server.</source>
        <translation>Убрать %1 с этого устройства? Приложение выйдет из учётной записи, копии файлов этого сервера на устройстве удалятся. На сервере ничего не изменится.</translation>
    </message>
    <message>
        <source>New server</source>
        <translation>Новый сервер</translation>
    </message>
</context>
<context>
    <name>ServersBackLink</name>
    <message>
        <source>Back to %1</source>
        <translation>Вернуться к %1</translation>
    </message>
</context>
<context>
    <name>ServersSection</name>
    <message>
        <source>Servers</source>
        <translation>Серверы</translation>
    </message>
    <message>
        <source>Add server</source>
        <translation>Добавить сервер</translation>
    </message>
    <message>
        <source>Remove a server from this device</source>
        <translation>Убрать сервер с устройства</translation>
    </message>
    <message>
        <source>Each server has its own folders, drive and settings. Switching does not stop syncing the others.</source>
        <translation>У каждого сервера свои папки, диск и настройки. Переключение не останавливает синхронизацию остальных.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Убрать</translation>
    </message>
</context>
<context>
    <name>Share</name>
    <message>
        <source>no expiry</source>
        <translation>без срока</translation>
    </message>
    <message>
        <source>expired %1</source>
        <translation>истекла %1</translation>
    </message>
    <message>
        <source>until %1</source>
        <translation>до %1</translation>
    </message>
    <message>
        <source>Public links are unavailable for this item.</source>
        <translation>Для этого объекта публичные ссылки недоступны.</translation>
    </message>
    <message>
        <source>Public links are unavailable: your account does not have this right. Your organization administrator grants it.</source>
        <translation>Публичные ссылки недоступны: у вашей учётной записи нет такого права. Его выдаёт администратор организации.</translation>
    </message>
    <message>
        <source>Editor</source>
        <comment>role</comment>
        <translation>Редактирование</translation>
    </message>
    <message>
        <source>Commenter</source>
        <translation>Комментатор</translation>
    </message>
    <message>
        <source>Viewer</source>
        <translation>Просмотр</translation>
    </message>
    <message>
        <source>Editor: opens, downloads and edits; cannot delete or reshare.</source>
        <translation>Редактор: откроет, скачает и сможет изменять; удалять и раздавать доступ дальше не сможет.</translation>
    </message>
    <message>
        <source>Commenter: opens the document and leaves comments; cannot edit, delete or share.</source>
        <translation>Комментатор: откроет документ и оставит комментарии; изменить, удалить или раздать доступ не сможет.</translation>
    </message>
    <message>
        <source>Viewer: opens and downloads, cannot edit or delete.</source>
        <translation>Просмотр: откроет и скачает, изменить или удалить не сможет.</translation>
    </message>
    <message>
        <source>View and download</source>
        <translation>Просмотр и скачивание</translation>
    </message>
    <message>
        <source>Editor</source>
        <comment>link access</comment>
        <translation>Редактор</translation>
    </message>
    <message>
        <source>Shared folder</source>
        <translation>Совместная папка</translation>
    </message>
    <message>
        <source>View only</source>
        <translation>Только просмотр</translation>
    </message>
    <message>
        <source>Counterparty</source>
        <translation>Контрагент</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Группа</translation>
    </message>
    <message>
        <source>created %1</source>
        <translation>создана %1</translation>
    </message>
    <message>
        <source>with password</source>
        <translation>с паролем</translation>
    </message>
    <message>
        <source>by email code</source>
        <translation>по коду на почту</translation>
    </message>
    <message>
        <source>not opened yet</source>
        <translation>ещё не открывали</translation>
    </message>
    <message>
        <source>opens %1 · downloads %2</source>
        <translation>открытий %1 · скачиваний %2</translation>
    </message>
    <message>
        <source>created by %1</source>
        <translation>создал %1</translation>
    </message>
    <message>
        <source>Task</source>
        <translation>Задача</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Бессрочно</translation>
    </message>
    <message>
        <source>LDAP group</source>
        <translation>Группа LDAP</translation>
    </message>
    <message>
        <source>%1 of %2 have an account</source>
        <translation>в системе %1 из %2</translation>
    </message>
</context>
<context>
    <name>ShareDialogPage</name>
    <message>
        <source>Share</source>
        <translation>Поделиться</translation>
    </message>
    <message>
        <source>Sync with directory</source>
        <translation>Сверить с каталогом</translation>
    </message>
    <message>
        <source>Remove access</source>
        <translation>Закрыть доступ</translation>
    </message>
    <message>
        <source>Every group member who already has an account gets access. People who sign in later get it after “Sync with directory”. Tap a group to see its members.</source>
        <translation>Доступ получит каждый сотрудник группы, который уже есть в системе. Кто войдёт позже, получит его после «Сверить с каталогом». Нажмите на группу, чтобы увидеть состав.</translation>
    </message>
    <message>
        <source>Send by email</source>
        <translation>Отправить по почте</translation>
    </message>
    <message>
        <source>As a link</source>
        <translation>Ссылкой</translation>
    </message>
    <message>
        <source>File attached</source>
        <translation>Файл вложением</translation>
    </message>
    <message>
        <source>Recipients, comma-separated</source>
        <translation>Получатели, через запятую</translation>
    </message>
    <message>
        <source>Message (optional)</source>
        <translation>Сообщение (необязательно)</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Отправить</translation>
    </message>
    <message>
        <source>Sent, but not to everyone: %1 failed</source>
        <translation>Отправлено, но не всем: не ушло %1</translation>
    </message>
    <message>
        <source>Email sent</source>
        <translation>Письмо отправлено</translation>
    </message>
    <message>
        <source>Link copied</source>
        <translation>Ссылка скопирована</translation>
    </message>
    <message>
        <source>Add people and groups</source>
        <translation>Добавить людей и группы</translation>
    </message>
    <message>
        <source>Have access (%1)</source>
        <translation>Имеют доступ (%1)</translation>
    </message>
    <message>
        <source>Changes take effect immediately.</source>
        <translation>Изменения вступают в силу сразу.</translation>
    </message>
    <message>
        <source>Only you have access so far</source>
        <translation>Пока доступ только у вас</translation>
    </message>
    <message>
        <source>Public link</source>
        <translation>Публичная ссылка</translation>
    </message>
    <message>
        <source>Publishing is approved by your manager %1: the link appears once approved.</source>
        <translation>Публикацию утверждает руководитель %1: ссылка появится после одобрения.</translation>
    </message>
    <message>
        <source>Access by URL without signing in.</source>
        <translation>Доступ по адресу без входа в систему.</translation>
    </message>
    <message>
        <source>Copy link</source>
        <translation>Скопировать ссылку</translation>
    </message>
    <message>
        <source>Create link</source>
        <translation>Создать ссылку</translation>
    </message>
    <message>
        <source>More</source>
        <translation>Ещё</translation>
    </message>
    <message>
        <source>Link for colleagues</source>
        <translation>Ссылка для коллег</translation>
    </message>
    <message>
        <source>Send the colleague link: it opens the item for the recipient right away.</source>
        <translation>Отправьте ссылку для коллег: по ней объект откроется сразу у получателя.</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>Сводка</translation>
    </message>
    <message>
        <source>History</source>
        <translation>История</translation>
    </message>
</context>
<context>
    <name>ShareIn</name>
    <message>
        <source>Error: %1</source>
        <translation>Ошибка: %1</translation>
    </message>
</context>
<context>
    <name>Shell</name>
    <message>
        <source>Starting the Brimsel service...</source>
        <translation>Запускаем службу Brimsel...</translation>
    </message>
    <message>
        <source>The Brimsel service is not responding</source>
        <translation>Служба Brimsel не отвечает</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Повторить</translation>
    </message>
</context>
<context>
    <name>StopKeeping</name>
    <message>
        <source>These files were not allowed to the server by the organization rules and will be deleted from the device for good:</source>
        <translation>Эти файлы правила организации не пустили на сервер, с устройства они удалятся насовсем:</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Remove &quot;%1&quot; from this device? The local copy is deleted, the server keeps everything.</source>
        <translation>Убрать «%1» с устройства? Копия на устройстве удалится, на сервере всё останется.</translation>
    </message>
    <message>
        <source>Remove from this device</source>
        <translation>Убрать с устройства</translation>
    </message>
    <message>
        <source>Changes from this device have not reached the server yet, so the folder stays on the device. Check the connection and try again.</source>
        <translation>Правки с устройства ещё не дошли до сервера, поэтому папка остаётся на устройстве. Проверьте связь и попробуйте снова.</translation>
    </message>
    <message>
        <source>Delete anyway</source>
        <translation>Удалить всё равно</translation>
    </message>
</context>
<context>
    <name>SubscriptionPage</name>
    <message>
        <source>Follow changes</source>
        <translation>Подписка на изменения</translation>
    </message>
    <message>
        <source>Notify me when</source>
        <translation>Сообщать, когда</translation>
    </message>
    <message>
        <source>Turn off all events to unfollow.</source>
        <translation>Выключите все события, чтобы отписаться.</translation>
    </message>
    <message>
        <source>Send to</source>
        <translation>Куда присылать</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>На почту</translation>
    </message>
    <message>
        <source>Push notifications</source>
        <translation>Push-уведомления</translation>
    </message>
    <message>
        <source>At least one channel is needed. To unfollow, turn off the events.</source>
        <translation>Нужен хотя бы один способ, иначе сообщать будет некуда. Чтобы отписаться, выключите события.</translation>
    </message>
</context>
<context>
    <name>SummaryPage</name>
    <message>
        <source>Summary</source>
        <translation>Сводка</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Итог</translation>
    </message>
    <message>
        <source>unique users with direct access</source>
        <translation>уникальных пользователей с прямым доступом</translation>
    </message>
    <message>
        <source>By access type</source>
        <translation>По видам доступа</translation>
    </message>
    <message>
        <source>Individual invitations</source>
        <translation>Индивидуальные приглашения</translation>
    </message>
    <message>
        <source>Groups with access</source>
        <translation>Группы с доступом</translation>
    </message>
    <message>
        <source>Active public links</source>
        <translation>Действующие публичные ссылки</translation>
    </message>
</context>
<context>
    <name>SyncFolderPicker</name>
    <message>
        <source>Folder to sync</source>
        <translation>Папка для синхронизации</translation>
    </message>
    <message>
        <source>“%1” and everything in it will be on this device, open offline, and edits go to the server.</source>
        <translation>«%1» со всем содержимым будет на устройстве, откроется без сети, правки уйдут на сервер.</translation>
    </message>
    <message>
        <source>Tap “Choose” next to a folder, or open it and tap the button below. You can also choose My Drive as a whole.</source>
        <translation>Нажмите «Выбрать» у папки или откройте её и нажмите кнопку внизу. Можно выбрать и «Мой диск» целиком.</translation>
    </message>
    <message>
        <source>Sync “%1”</source>
        <translation>Синхронизировать «%1»</translation>
    </message>
    <message>
        <source>Sync folder</source>
        <translation>Синхронизировать папку</translation>
    </message>
</context>
<context>
    <name>SyncFolderPickerPage</name>
    <message>
        <source>No subfolders</source>
        <translation>Вложенных папок нет</translation>
    </message>
    <message>
        <source>Choose</source>
        <translation>Выбрать</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Повторить</translation>
    </message>
</context>
<context>
    <name>SyncPage</name>
    <message>
        <source>Sync</source>
        <translation>Синхронизация</translation>
    </message>
    <message>
        <source>Camera upload</source>
        <translation>Автозагрузка фото</translation>
    </message>
    <message>
        <source>Wi-Fi only</source>
        <translation>Только по Wi-Fi</translation>
    </message>
    <message>
        <source>Include videos</source>
        <translation>Видео тоже</translation>
    </message>
    <message>
        <source>No access to photos. Allow it in the device settings.</source>
        <translation>Нет доступа к фото. Разрешите его в настройках устройства.</translation>
    </message>
    <message>
        <source>New photos from the gallery go to the server folder on their own: right away while the app is open, and from time to time in the background.</source>
        <translation>Новые снимки из галереи сами уходят в папку на сервере: сразу, пока приложение открыто, и время от времени в фоне.</translation>
    </message>
    <message>
        <source>Upload now</source>
        <translation>Загрузить сейчас</translation>
    </message>
    <message>
        <source>Open settings</source>
        <translation>Открыть настройки</translation>
    </message>
    <message>
        <source>Folders on this device</source>
        <translation>Папки на устройстве</translation>
    </message>
    <message>
        <source>No folders yet</source>
        <translation>Пока ни одной папки</translation>
    </message>
    <message>
        <source>Tap “Add folder” and choose a folder on the server, for example My Drive as a whole.</source>
        <translation>Нажмите «Добавить папку» и выберите папку на сервере, например «Мой диск» целиком.</translation>
    </message>
    <message>
        <source>Waiting for Wi-Fi</source>
        <translation>Ждёт Wi-Fi</translation>
    </message>
    <message>
        <source>On mobile data now: folders and Favorites offline will update on Wi-Fi.</source>
        <translation>Сейчас мобильная сеть: папки и «Избранное без сети» обновятся, когда появится Wi-Fi.</translation>
    </message>
    <message>
        <source>Wi-Fi only applies to folders on this device and Favorites offline: on mobile data they wait for Wi-Fi. You can always open a file or tap Sync now.</source>
        <translation>«Только по Wi-Fi» касается папок на устройстве и «Избранного без сети»: на мобильной сети они ждут Wi-Fi. Открыть файл и «Синхронизировать сейчас» можно всегда.</translation>
    </message>
    <message>
        <source>Add folder</source>
        <translation>Добавить папку</translation>
    </message>
    <message>
        <source>Folders in this list are kept on the device and open offline. Edits go to the server while the app is open and from time to time in the background.</source>
        <translation>Папки из этого списка лежат на устройстве и открываются без сети. Правки уходят на сервер, пока приложение открыто, и время от времени в фоне.</translation>
    </message>
    <message>
        <source>In the background</source>
        <translation>В фоне</translation>
    </message>
    <message>
        <source>Android runs the background pass about every 15 minutes when a network is available. Battery saver may delay it.</source>
        <translation>Android запускает фоновый проход примерно раз в 15 минут, когда есть сеть. Режим экономии заряда может его откладывать.</translation>
    </message>
    <message>
        <source>Sync now</source>
        <translation>Синхронизировать сейчас</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Продолжить</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Пауза</translation>
    </message>
    <message>
        <source>Remove from this device</source>
        <translation>Убрать с устройства</translation>
    </message>
    <message>
        <source>What to upload?</source>
        <translation>Что загружать?</translation>
    </message>
    <message>
        <source>Start with new photos only or send the whole gallery.</source>
        <translation>Можно начать с новых снимков или отправить всю галерею.</translation>
    </message>
    <message>
        <source>New photos only</source>
        <translation>Только новые снимки</translation>
    </message>
    <message>
        <source>Whole gallery</source>
        <translation>Вся галерея</translation>
    </message>
    <message>
        <source>Phone photos</source>
        <translation>Фото с телефона</translation>
    </message>
    <message>
        <source>Uploading &quot;%1&quot;</source>
        <translation>Загружается «%1»</translation>
    </message>
    <message>
        <source>Checking the gallery</source>
        <translation>Проверяю галерею</translation>
    </message>
    <message>
        <source>Everything is uploaded</source>
        <translation>Всё загружено</translation>
    </message>
    <message>
        <source>Folder &quot;%1&quot;</source>
        <translation>Папка «%1»</translation>
    </message>
    <message>
        <source>Uploaded: %1</source>
        <translation>Загружено: %1</translation>
    </message>
    <message>
        <source>queued: %1</source>
        <translation>в очереди: %1</translation>
    </message>
    <message>
        <source>checked %1</source>
        <translation>проверено %1</translation>
    </message>
    <message>
        <source>No background runs yet</source>
        <translation>Фоновых проходов ещё не было</translation>
    </message>
    <message>
        <source>Last run %1</source>
        <translation>Последний проход %1</translation>
    </message>
    <message>
        <source>not signed in, run skipped</source>
        <translation>вход не выполнен, проход пропущен</translation>
    </message>
    <message>
        <source>data wiped by policy, run skipped</source>
        <translation>данные стёрты по политике, проход пропущен</translation>
    </message>
    <message>
        <source>photos sent: %1 · folders checked: %2</source>
        <translation>фото отправлено: %1 · папок сверено: %2</translation>
    </message>
    <message>
        <source>errors: %1</source>
        <translation>ошибок: %1</translation>
    </message>
    <message>
        <source>the system stopped the run early, the rest goes next time</source>
        <translation>система остановила проход раньше, остальное в следующий раз</translation>
    </message>
</context>
<context>
    <name>SyncState</name>
    <message>
        <source>Stopped: needs your review</source>
        <translation>Остановлено: нужна ваша проверка</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>На паузе</translation>
    </message>
    <message>
        <source>Some errors, will retry automatically</source>
        <translation>Есть ошибки, повторим автоматически</translation>
    </message>
    <message>
        <source>First comparison with the server…</source>
        <translation>Первая сверка с сервером…</translation>
    </message>
    <message>
        <source>Everything is in sync</source>
        <translation>Всё синхронизировано</translation>
    </message>
</context>
<context>
    <name>TagSheet</name>
    <message>
        <source>Which tag to add</source>
        <translation>Какой тег поставить</translation>
    </message>
</context>
<context>
    <name>TrustDialog</name>
    <message>
        <source>Trust this certificate?</source>
        <translation>Доверять этому сертификату?</translation>
    </message>
    <message>
        <source>SHA-256 fingerprint:
%1

Check it with your IT department. The app will trust servers whose certificates are issued by this authority.</source>
        <translation>Отпечаток SHA-256:
%1

Сверьте его с ИТ-службой. Приложение будет доверять серверам, чьи сертификаты выданы этим центром.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Trust</source>
        <translation>Доверять</translation>
    </message>
</context>
<context>
    <name>UsageTile</name>
    <message>
        <source>Storage</source>
        <translation>Место</translation>
    </message>
    <message>
        <source>Shared organization storage, no personal limit.</source>
        <translation>Общее место организации: личного лимита нет.</translation>
    </message>
    <message>
        <source>%1, no limit</source>
        <translation>%1, без ограничения</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 из %2</translation>
    </message>
</context>
<context>
    <name>WebSignInSheet</name>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Повторить</translation>
    </message>
</context>
</TS>
