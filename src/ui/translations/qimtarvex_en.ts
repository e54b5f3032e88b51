<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>EventListModel</name>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>动作</source>
        <translation>Action</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
</context>
<context>
    <name>TFormTarvex</name>
    <message>
        <source>监视目录:</source>
        <translation>Folder:</translation>
    </message>
    <message>
        <source>双击显示目录选择对话框</source>
        <translation>Double-click to choose a folder</translation>
    </message>
    <message>
        <source>选择要监视的目录</source>
        <translation>Choose the folder to watch</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>升级</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>同时监视子目录</source>
        <translation>Watch subfolders too</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>开始监控当前设定的目录</source>
        <translation>Start watching the folder set above</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>停止监控当前设定的目录</source>
        <translation>Stop watching the folder set above</translation>
    </message>
    <message>
        <source>监视事件</source>
        <translation>Changes</translation>
    </message>
    <message>
        <source>其他...</source>
        <translation>More...</translation>
    </message>
    <message>
        <source>文件的创建/改名/删除</source>
        <translation>File created/renamed/deleted</translation>
    </message>
    <message>
        <source>文件或目录的创建日期更改</source>
        <translation>Creation date changed</translation>
    </message>
    <message>
        <source>目录的创建/改名/删除</source>
        <translation>Folder created/renamed/deleted</translation>
    </message>
    <message>
        <source>文件或目录最后修改日期改变</source>
        <translation>Last write date changed</translation>
    </message>
    <message>
        <source>文件或目录的属性更改</source>
        <translation>Attributes changed</translation>
    </message>
    <message>
        <source>文件或目录的安全设置更改</source>
        <translation>Security settings changed</translation>
    </message>
    <message>
        <source>文件大小更改</source>
        <translation>File size changed</translation>
    </message>
    <message>
        <source>文件或目录的最后访问日期更改</source>
        <translation>Last access date changed</translation>
    </message>
    <message>
        <source>自动保存监视记录</source>
        <translation>Keep a daily log</translation>
    </message>
    <message>
        <source>开始监视时,清空以前记录</source>
        <translation>Clear the list on Start</translation>
    </message>
    <message>
        <source>显示托盘图标</source>
        <translation>Show tray icon</translation>
    </message>
    <message>
        <source>记住最近选择</source>
        <translation>Keep choices</translation>
    </message>
    <message>
        <source>主页:</source>
        <translation>Home:</translation>
    </message>
    <message>
        <source>邮箱:</source>
        <translation>Mail:</translation>
    </message>
    <message>
        <source>清空(&amp;C)</source>
        <translation>&amp;Clear</translation>
    </message>
    <message>
        <source>保存(&amp;S)</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <source>打开(&amp;O)</source>
        <translation>&amp;Open</translation>
    </message>
    <message>
        <source>Ctrl+Alt+M 组合键控制本程序隐藏/显示</source>
        <translation>Ctrl+Alt+M hides and shows this program</translation>
    </message>
    <message>
        <source>%1 已存在。
要替换它吗?</source>
        <translation>%1 already exists.
Do you want to replace it?</translation>
    </message>
    <message>
        <source>正在读取目录树: %1 / %2 个目录</source>
        <translation>Reading the folder tree: %1 / %2 folders</translation>
    </message>
    <message>
        <source>未选择监视选项!</source>
        <translation>No kind of change is ticked!</translation>
    </message>
    <message>
        <source>您确认要退出目录监视软件?</source>
        <translation>Do you really want to quit the folder monitor?</translation>
    </message>
    <message>
        <source>同时写 JSON Lines 日志</source>
        <translation>Also write JSON Lines</translation>
    </message>
    <message>
        <source>每条记录另写一行 JSON 到 Log 目录下的 yyyyMMdd.jsonl, 供日志收集程序读取</source>
        <translation>Each row also as one JSON line in Log/yyyyMMdd.jsonl, for log shippers</translation>
    </message>
</context>
<context>
    <name>TarvexTrayIcon</name>
    <message>
        <source>显示(&amp;S)</source>
        <translation>&amp;Show</translation>
    </message>
    <message>
        <source>退出(&amp;E)</source>
        <translation>E&amp;xit</translation>
    </message>
</context>
</TS>
